/*
 * Collects installations on the host's own file system. Each directory, given or found by
 * discovery, must have configuration files; its configuration files, collectible files and log
 * directories go into three lists. These lists become `data` only after every directory has
 * succeeded. Log settings are resolved against the directory of the configuration file that holds
 * them.
 */
#include "tarvimedic/install/tarvicollectorlocal.hpp"

#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/core/startparams.hpp"
#include "tarvimedic/util/fileio.hpp"

#include <system_error>

namespace tarvimedic {

namespace {

// Moves the strings of `from` to the end of `to`, keeping their order.
void append(std::vector<std::string>& to, std::vector<std::string>&& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

} // namespace

bool servesLocalHost(paths::Flavour flavour, const std::string& osname,
                     const std::string& installType) {
    // The flavour's name must occur anywhere in `osname`: flavour nt with osname "nt" passes,
    // posix with "nt" does not. The install type must also parse as local.
    const std::string_view name = flavour == paths::Flavour::nt ? "nt" : "posix";
    return osname.find(name) != std::string::npos &&
           parseInstallType(installType) == InstallType::local;
}

CollectedItems TarviCollectorLocal::collect(const Locations& tarviDirectories, bool autoSearch) {
    // With `autoSearch` the given directories are discarded and replaced by discovery's result.
    Locations directories = tarviDirectories;
    if (autoSearch) {
        directories = _findTarviDirsAutomatically();
        if (directories->empty()) {
            throw OperationCanceledException(std::string(NO_TARVION_DIRECTORY_FOUND_MESSAGE));
        }
    }
    if (!directories || directories->empty()) {
        throw BadInputError(std::string(NO_TARVION_DIRECTORIES_SPECIFIED_MESSAGE));
    }
    Lists lists;
    for (const std::string& directory : *directories) {
        try {
            // The first failing directory stops the whole call. A permission failure is reported
            // as bad input naming that directory.
            _collectDirectory(directory, lists);
        } catch (const std::system_error& e) {
            if (isPermissionError(e.code())) {
                throw BadInputError(std::string(PERMISSION_ERROR_MESSAGE) + directory);
            }
            throw;
        }
    }
    // Each call collects anew, so that a second run does not repeat the first run's items.
    data = {{"files/collectibles", lists.collectibles},
            {"files/config", lists.config},
            {"files/logs", lists.logs}};
    return data;
}

void TarviCollectorLocal::_collectDirectory(const std::string& directory, Lists& lists) {
    // The configuration files are appended before the check, but a throw discards `lists` with the
    // call, so nothing partial reaches `data`.
    std::vector<std::string> configFiles = _tarviFiles(directory);
    lists.config.insert(lists.config.end(), configFiles.begin(), configFiles.end());
    if (configFiles.empty()) {
        throw BadInputError(std::string(NOT_A_TARVION_DIRECTORY_MESSAGE));
    }
    append(lists.collectibles, _collectInstallCollectibles(directory));
    append(lists.logs, _findLoggingDirectories(directory, configFiles));
}

std::optional<std::string>
TarviCollectorLocal::_findLoggingDirectory(const std::string& configPath) {
    const std::optional<std::string> setting = TarviCollector::_findLoggingDirectory(configPath);
    if (!setting) {
        return std::nullopt;
    }
    // A relative setting such as "../logs" in "/opt/t/svx/wcs.nix.yml" is taken against
    // "/opt/t/svx".
    return _getNormalizedLogDir(configPath, *setting);
}

} // namespace tarvimedic
