#include "tarvimedic/core/startparams.hpp"

#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/jsonparse.hpp"
#include "tarvimedic/util/readfile.hpp"
#include "tarvimedic/util/textformat.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

namespace tarvimedic {
namespace {

class ConfigFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const std::string GENERIC_CONFIG_ERROR =
    "An error occured while attempting to load the configuration file!";

// Deeper nesting than any ticket number needs; a deeper document is refused instead of being
// built.
constexpr std::size_t MAX_NESTING = 256;

// True when `token` is a JSON whole number (-?(0|[1-9][0-9]*)) that no 64-bit integer holds.
bool isWholeNumberBeyond64Bits(std::string_view token) {
    const bool negative = token.starts_with('-');
    const std::string_view digits = token.substr(negative ? 1 : 0);
    const bool wellFormed =
        !digits.empty() && (digits.size() == 1 || digits.front() != '0') &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!wellFormed) {
        return false;
    }
    if (negative) {
        std::int64_t value = 0;
        return std::from_chars(token.data(), token.data() + token.size(), value).ec ==
               std::errc::result_out_of_range;
    }
    std::uint64_t value = 0;
    return std::from_chars(digits.data(), digits.data() + digits.size(), value).ec ==
           std::errc::result_out_of_range;
}

// `text` with every whole number that no 64-bit integer holds written as a JSON string of its
// digits, so that it keeps them whatever its length: nlohmann's parser would make it an
// approximate floating-point value, or refuse it beyond the range of a double. Strings, and
// everything else, are copied unchanged.
std::string wholeNumbersBeyond64BitsAsText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at + 1;
        if (text[at] == '"') {
            while (end < text.size() && text[end] != '"') {
                end += text[end] == '\\' ? 2 : 1;
            }
            end = std::min(end + 1, text.size());
        } else if (text[at] == '-' || (text[at] >= '0' && text[at] <= '9')) {
            while (end < text.size() &&
                   std::string_view("0123456789+-.eE").find(text[end]) != std::string_view::npos) {
                ++end;
            }
        }
        const std::string_view token = text.substr(at, end - at);
        if (isWholeNumberBeyond64Bits(token)) {
            out.append("\"").append(token).append("\"");
        } else {
            out.append(token);
        }
        at = end;
    }
    return out;
}

// The configuration document, or nothing when the text is not JSON or nests too deeply.
std::optional<Json> parseConfigDocument(const std::string& text) {
    return parseJsonDocument(wholeNumbersBeyond64BitsAsText(text), MAX_NESTING).document;
}

// The file's whole text; throws ConfigFileError with the message for a missing or unreadable file.
std::string readConfigText(const std::string& path) {
    try {
        return readWholeFile(path);
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory) {
            throw ConfigFileError(
                fillPlaceholder("Configuration file could not be found at path: {0}", path));
        }
        throw ConfigFileError(configFileIoErrorMessage(e.code().message()));
    }
}

// "maskSecrets" and "maskSecretsInLogs" of the configuration document; an absent key keeps its
// default, any value but true or false is refused.
SecretMasking readSecretMasking(const Json& document) {
    SecretMasking masking;
    for (const auto& [key, setting] : {std::pair<std::string, bool*>{"maskSecrets", &masking.files},
                                       {"maskSecretsInLogs", &masking.logs}}) {
        const auto value = document.find(key);
        if (value == document.end()) {
            continue;
        }
        if (!value->is_boolean()) {
            throw ConfigSettingError(key, "true or false", "it is " + value->dump(-1, ' ', true));
        }
        *setting = value->get<bool>();
    }
    return masking;
}

} // namespace

std::optional<InstallType> parseInstallType(std::string_view text) {
    if (text == LOCAL_INSTALLATION_TYPE) {
        return InstallType::local;
    }
    if (text == DOCKER_INSTALLATION_TYPE) {
        return InstallType::docker;
    }
    return std::nullopt;
}

std::string configFileIoErrorMessage(const std::string& systemText) {
    return fillPlaceholder(
        "An IO error occured while attempting to load the configuration file! Inner exception: {0}",
        systemText);
}

void StartParams::fromConfigFile(const std::string& configFilePath) {
    if (configFilePath.find(".json") == std::string::npos) {
        throw ConfigFileError(
            fillPlaceholder("File at path {0} is not a valid configuration file!", configFilePath));
    }
    const std::optional<Json> document = parseConfigDocument(readConfigText(configFilePath));
    if (!document || !document->is_object() || !document->contains("ticketNumber")) {
        throw ConfigFileError(GENERIC_CONFIG_ERROR);
    }
    LogSelection logs = readLogSelection(*document);
    const SecretMasking masking = readSecretMasking(*document);
    ticketNumber = (*document)["ticketNumber"];
    logSelection = std::move(logs);
    secretMasking = masking;
}

std::string ticketText(const Json& ticketNumber) {
    if (ticketNumber.is_string()) {
        return ticketNumber.get<std::string>();
    }
    return ticketNumber.dump();
}

bool ticketIsEmpty(const std::optional<Json>& ticketNumber) {
    if (!ticketNumber) {
        return true;
    }
    const Json& t = *ticketNumber;
    return t.is_null() || (t.is_boolean() && !t.get<bool>()) ||
           (t.is_number() && t.get<double>() == 0.0) ||
           (t.is_string() && t.get<std::string>().empty()) || (t.is_array() && t.empty()) ||
           (t.is_object() && t.empty());
}

} // namespace tarvimedic
