/*
 * Checks installation types and installation locations, builds pattern validators, and runs the
 * console prompt loop. multiValidator lifts a single-item check into a list check, and
 * validatePathsExist and validateContainersExist are built from it. validateTarviLocations chooses
 * between those two by installation type. Each rejection is a BadInputError, which
 * promptForValidInput catches so it can ask again.
 */
#include "tarvimedic/startup/inputvalidator.hpp"

#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/core/iomanager.hpp"
#include "tarvimedic/net/dockerclient.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/regex.hpp"
#include "tarvimedic/util/strings.hpp"
#include "tarvimedic/util/textformat.hpp"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace tarvimedic {

ListValidator multiValidator(ItemValidator validator) {
    // An absent or empty list gives nullopt. The first item that throws ends the whole call, so no
    // partial list is ever returned.
    return [validator = std::move(validator)](const Locations& items) -> Locations {
        if (!items || items->empty()) {
            return std::nullopt;
        }
        std::vector<std::string> accepted;
        accepted.reserve(items->size());
        for (const std::string& item : *items) {
            accepted.push_back(validator(item));
        }
        return accepted;
    };
}

std::string getConstantInstallType(const std::string& targetInstallationType) {
    // The text is returned unchanged only when parseInstallType recognises it.
    if (parseInstallType(targetInstallationType)) {
        return targetInstallationType;
    }
    throw BadInputError(
        fillPlaceholders("Installation type {targetInstallationType} is not supported",
                         {{"targetInstallationType", targetInstallationType}}));
}

Locations validateTarviLocations(const Locations& locations, const std::string& installType) {
    const std::optional<InstallType> type = parseInstallType(installType);
    if (!type) {
        // This is std::out_of_range rather than BadInputError, so the retry loop in
        // promptForValidInput would not catch it.
        throw std::out_of_range("no installation type \"" + installType + "\"");
    }
    switch (*type) {
    case InstallType::local:
        return validatePathsExist(locations);
    case InstallType::docker:
        return validateContainersExist(locations);
    }
    throw std::logic_error("unhandled installation type");
}

Locations validatePathsExist(const Locations& paths) {
    // Static, so the validator is built once, on the first call; the lambda captures nothing, so
    // sharing it is harmless.
    static const ListValidator validator = multiValidator([](const std::string& path) {
        std::error_code ec;
        // The error_code overload does not throw, so a failure while checking counts as "does not
        // exist".
        if (!std::filesystem::exists(pathFromUtf8(path), ec)) {
            throw BadInputError(
                fillPlaceholder("The directory path \"{0}\" does not exist!", path));
        }
        return path;
    });
    return validator(paths);
}

Locations validateContainersExist(const Locations& containers) {
    static const ListValidator validator = multiValidator([](const std::string& container) {
        try {
            // A client is created from the environment for each item. Only ContainerNotFoundError
            // becomes BadInputError; any other failure propagates.
            DockerClient::fromEnvironment().inspectContainer(container);
        } catch (const ContainerNotFoundError&) {
            throw BadInputError(fillPlaceholders("Could not retrieve container: \"{containerId}\"",
                                                 {{"containerId", container}}));
        }
        return container;
    });
    return validator(containers);
}

ItemValidator makeValidatorFunc(const std::string& pattern, const std::string& errorMsg) {
    // Captures copies of pattern and errorMsg, so the validator outlives the caller's strings.
    return [pattern, errorMsg](const std::string& rawInput) {
        return _validate(rawInput, pattern, errorMsg);
    };
}

std::string _validate(const std::string& rawInput, const std::string& pattern,
                      const std::string& errorMsg) {
    if (!_match(rawInput, pattern)) {
        throw BadInputError(errorMsg);
    }
    return rawInput;
}

bool _match(const std::string& inputstr, const std::string& pattern) {
    // Builds a new Regex from the pattern on every call.
    return Regex(pattern).matchAtStart(inputstr);
}

std::string promptForValidInput(const std::string& promptMessage,
                                const ItemValidator& validationFunction,
                                const std::optional<std::string>& confirmMessage,
                                MatchCase matchCase) {
    for (;;) {
        try {
            std::string value = validationFunction(IOManager::promptLine(promptMessage));
            if (confirmMessage) {
                std::string second = IOManager::promptLine(*confirmMessage);
                // Both entries are lowercased after the first is validated, so the value returned
                // is lowercase.
                if (matchCase == MatchCase::no) {
                    value = toLower(value);
                    second = toLower(second);
                }
                // The confirmation also passes through the validator, so a rejected second entry
                // reports the validator's own message.
                if (value != validationFunction(second)) {
                    throw BadInputError("Entries did not match!");
                }
            }
            return value;
        } catch (const BadInputError& e) {
            std::cout << e.what() << '\n' << "Please try again." << '\n' << std::flush;
        }
    }
}

} // namespace tarvimedic
