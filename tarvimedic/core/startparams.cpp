#include "tarvimedic/core/startparams.hpp"

#include "tarvimedic/util/textformat.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace tarvimedic {
namespace {

class ConfigFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ioErrorMessage(const std::string& systemText) {
    return fillPlaceholder(
        "An IO error occured while attempting to load the configuration file! Inner exception: {0}",
        systemText);
}

// The system's text for `error`; std::strerror may share one buffer between threads.
std::string errorText(int error) {
    return std::generic_category().message(error);
}

// The file's whole text; throws ConfigFileError with the message for a missing or unreadable file.
std::string readConfigText(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
        if (ec && ec != std::errc::no_such_file_or_directory) {
            throw ConfigFileError(ioErrorMessage(ec.message()));
        }
        throw ConfigFileError(
            fillPlaceholder("Configuration file could not be found at path: {0}", path));
    }
    if (std::filesystem::is_directory(status)) {
        throw ConfigFileError(ioErrorMessage(errorText(EISDIR)));
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ConfigFileError(ioErrorMessage(errorText(errno != 0 ? errno : EIO)));
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        throw ConfigFileError(ioErrorMessage(errorText(EIO)));
    }
    return text.str();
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

void StartParams::fromConfigFile(const std::string& configFilePath) {
    if (configFilePath.find(".json") == std::string::npos) {
        throw ConfigFileError(
            fillPlaceholder("File at path {0} is not a valid configuration file!", configFilePath));
    }
    const std::string text = readConfigText(configFilePath);
    const Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object() || !document.contains("ticketNumber")) {
        throw ConfigFileError("An error occured while attempting to load the configuration file!");
    }
    ticketNumber = document["ticketNumber"];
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
