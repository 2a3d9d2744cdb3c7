#include "tarvimedic/core/startparams.hpp"

#include "tarvimedic/util/readfile.hpp"
#include "tarvimedic/util/textformat.hpp"

#include <algorithm>
#include <stdexcept>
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
// built, so that copying, printing or freeing it never runs out of stack.
constexpr std::size_t MAX_NESTING = 256;

bool isWholeNumberText(const std::string& text) {
    const std::size_t digits = text.starts_with('-') ? 1 : 0;
    return text.size() > digits &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Builds the document as nlohmann's own parser does, with two differences: nesting deeper than
// MAX_NESTING stops the parse, and a whole number too large for 64 bits keeps the digits it was
// written with (as text) instead of turning into an approximate floating-point value.
class ConfigDocumentBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    explicit ConfigDocumentBuilder(Json& root)
        : json_sax_dom_parser(root, /*allow_exceptions_=*/false) {}

    bool number_float(double value, const std::string& text) {
        if (isWholeNumberText(text)) {
            std::string digits = text;
            return json_sax_dom_parser::string(digits);
        }
        return json_sax_dom_parser::number_float(value, text);
    }
    bool start_object(std::size_t length) {
        return ++_depth <= MAX_NESTING && json_sax_dom_parser::start_object(length);
    }
    bool end_object() {
        --_depth;
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t length) {
        return ++_depth <= MAX_NESTING && json_sax_dom_parser::start_array(length);
    }
    bool end_array() {
        --_depth;
        return json_sax_dom_parser::end_array();
    }

private:
    std::size_t _depth = 0;
};

// The configuration document, or nothing when the text is not JSON or nests too deeply.
std::optional<Json> parseConfigDocument(const std::string& text) {
    Json document;
    ConfigDocumentBuilder builder(document);
    if (!Json::sax_parse(text, &builder) || builder.is_errored()) {
        return std::nullopt;
    }
    return document;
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
    ticketNumber = (*document)["ticketNumber"];
    logSelection = std::move(logs);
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
