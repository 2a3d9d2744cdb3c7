#pragma once
// The program's error kinds. Failures travel as exceptions carrying a message; an error that
// wraps another keeps it in `inner`. File-system failures stay std::filesystem::filesystem_error
// or std::system_error and are told apart by their std::errc.

#include "tarvimedic/util/interrupt.hpp"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarvimedic {

// Rejected user input: a ticket entry, a location that does not exist, an unsupported type.
class BadInputError : public std::runtime_error {
public:
    explicit BadInputError(const std::string& message = "")
        : std::runtime_error(message) {}
};

// Raised by the automatic search when it finds no installation.
class OperationCanceledException : public std::runtime_error {
public:
    explicit OperationCanceledException(const std::string& message = "The operation was canceled!")
        : std::runtime_error(message) {}
};

// The collection driver's wrapper of rejected installation input.
class TarviCollectionError : public std::runtime_error {
public:
    explicit TarviCollectionError(
        const std::string& message =
            "An error occured while collecting data about the Tarvion installation!",
        std::exception_ptr inner = nullptr)
        : std::runtime_error(message)
        , inner(std::move(inner)) {}

    std::exception_ptr inner;
};

// The collection driver's wrapper of an automatic search that found nothing.
class TarviInstallNotFoundError : public TarviCollectionError {
public:
    explicit TarviInstallNotFoundError(
        const std::string& message = "No Tarvi installation was found on the system!",
        std::exception_ptr inner = nullptr)
        : TarviCollectionError(message, std::move(inner)) {}
};

class YamlReaderError : public std::runtime_error {
public:
    explicit YamlReaderError(const std::string& message = "YML Reader error occurred!",
                             std::string detail = "")
        : std::runtime_error(message)
        , detail(std::move(detail)) {}

    // What exactly was refused and where, in the parser's words when the parser refused it
    // ("did not find expected key at line 3, column 1"); empty when the message says it all.
    std::string detail;
};

// A setting of the configuration file whose value has the wrong type or form. The message names
// the setting, what it accepts and what is wrong: The configuration file's "KEY" must be
// ACCEPTED; PROBLEM.
class ConfigSettingError : public std::runtime_error {
public:
    ConfigSettingError(const std::string& key, const std::string& accepted,
                       const std::string& problem)
        : std::runtime_error("The configuration file's \"" + key + "\" must be " + accepted + "; " +
                             problem + ".")
        , key(key) {}

    std::string key;
};

// No installation collector exists for the installation type on this system.
class EnvironmentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An operation that a subclass must provide was called on its base.
class NotImplementedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Reading a path of the collected-data tree that leads to no stored value.
class KeyNotFoundError : public std::out_of_range {
public:
    explicit KeyNotFoundError(const std::string& path)
        : std::out_of_range("Key not found: \"" + path + "\"")
        , path(path) {}

    std::string path;
};

// The text of a captured error: its what() for standard exceptions, a fixed text otherwise.
std::string describe(const std::exception_ptr& error);

} // namespace tarvimedic
