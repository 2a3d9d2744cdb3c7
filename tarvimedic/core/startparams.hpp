#pragma once
// The start parameters of the process: one record, made at start-up, read by every run.

#include "tarvimedic/core/collected.hpp"
#include "tarvimedic/core/iomanager.hpp"
#include "tarvimedic/core/logselection.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvimedic {

inline const std::string DEFAULT_CONFIG_FILE_PATH = "tarvimedic-config.json";

// The installation types, as the user types them and as they are stored.
inline const std::string LOCAL_INSTALLATION_TYPE = "local";
inline const std::string DOCKER_INSTALLATION_TYPE = "docker";

// The installation types where code decides on them.
enum class InstallType { local, docker };

// The type whose text is exactly `text` ("local", "docker"), or none.
std::optional<InstallType> parseInstallType(std::string_view text);

// Whose secrets are masked in the archive ("maskSecrets", "maskSecretsInLogs").
struct SecretMasking {
    // Configuration files, collectibles and the containers' inspect documents.
    bool files = true;
    bool logs = false;
};

struct StartParams {
    // Deliver without upload: only say where to upload.
    bool offlineMode = false;
    // Installation directories (type "local") or container ids or names (type "docker").
    Locations tarviDirs;
    // Text when typed; any JSON value when read from the configuration file.
    std::optional<Json> ticketNumber;
    // Search the machine for installations instead of using `tarviDirs`.
    bool autoSearch = false;
    std::string targetInstallationType = "local";
    std::string outputDirectory = ".";
    std::shared_ptr<IOManager> io = std::make_shared<IOManager>();
    // Which logs go into the archive ("logsSince", "maxLogFileBytes", "excludeLogs").
    LogSelection logSelection;
    SecretMasking secretMasking;

    // Reads "ticketNumber", the log settings (logselection.hpp) and "maskSecrets" and
    // "maskSecretsInLogs" (true or false) from the JSON configuration file at
    // `configFilePath`. Throws std::runtime_error with the message to show (a
    // ConfigSettingError for a log setting of the wrong form); the record is unchanged on
    // failure. A
    // whole number too large for 64 bits is kept as the text of its digits; a document nested
    // deeper than any ticket needs is refused. Ctrl+C while waiting on a named pipe throws
    // Interrupted.
    void fromConfigFile(const std::string& configFilePath);
};

// The message of a configuration file that the system cannot read, with the system's reason.
std::string configFileIoErrorMessage(const std::string& systemText);

// The text form of a ticket number: a text unchanged, a whole number in decimal digits,
// anything else in its compact JSON form.
std::string ticketText(const Json& ticketNumber);

// True when the ticket number is absent or counts as empty: null, false, zero, an empty text,
// an empty list or an empty object.
bool ticketIsEmpty(const std::optional<Json>& ticketNumber);

} // namespace tarvimedic
