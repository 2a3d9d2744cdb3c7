/*
 * Collects Tarvion servers that run in Docker containers through a ContainerAccess. Each
 * container's inspect document gives a mount map from in-container destination to host source. The
 * host source of the "/config" mount is the configuration directory, and the log settings of the
 * configuration files are translated from container paths to host paths through that same map. The
 * map lives in `mountMap`, which is shared between `collect` and the `_findLoggingDirectory`
 * override, so it must be rebuilt for each container before that container's log directories are
 * resolved. The installation directory is copied out as a tar archive and extracted into a
 * numbered directory of the scratch directory, while maskInspectSecrets separately rewrites secret
 * values of an inspect document in place.
 */
#include "tarvimedic/install/tarvicollectordock.hpp"

#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/core/startparams.hpp"
#include "tarvimedic/install/tarvicollectorlocal.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/secrets/secretrule.hpp"
#include "tarvimedic/util/textformat.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace tarvimedic {

namespace {

// Fills the {containerName} placeholder of one of the container messages.
std::string withName(std::string_view message, const std::string& containerName) {
    return fillPlaceholders(message, {{"containerName", containerName}});
}

// Appends `items` to `set`, keeping each text once, in the order first seen.
void addOnce(std::vector<std::string>& set, const std::vector<std::string>& items) {
    for (const std::string& item : items) {
        // A linear search keeps the first-seen order. A configuration file shared by two
        // containers, such as one host directory mounted at "/config" in both, is therefore listed
        // once.
        if (std::find(set.begin(), set.end(), item) == set.end()) {
            set.push_back(item);
        }
    }
}

// Returns the text member `key` of one mount as a reference into the document. A mount that is not
// an object, or that lacks `key` or holds a non-text there, throws DockerMountsError, which
// collect turns into skipping the container.
const std::string& textMember(const Json& mount, const char* key) {
    if (!mount.is_object()) {
        throw DockerMountsError("a mount is not a map");
    }
    const auto member = mount.find(key);
    if (member == mount.end() || !member->is_string()) {
        throw DockerMountsError(std::string("a mount has no \"") + key + "\"");
    }
    return member->get_ref<const std::string&>();
}

} // namespace

TarviCollectorDock::TarviCollectorDock(std::string tempDir, std::shared_ptr<FileSystem> fs,
                                       std::shared_ptr<YamlReader> yamlreader,
                                       std::shared_ptr<IOManager> io,
                                       std::shared_ptr<ContainerAccess> containers)
    : TarviCollector(std::move(tempDir), std::move(fs), std::move(yamlreader), std::move(io))
    , containers(std::move(containers)) {
    // Container access has no default instance, so a missing one is refused at construction rather
    // than on first use.
    if (!this->containers) {
        throw std::invalid_argument("TarviCollectorDock needs a way to reach the containers");
    }
}

bool TarviCollectorDock::isItMe(const std::string& installType) {
    return installType == DOCKER_INSTALLATION_TYPE;
}

CollectedItems TarviCollectorDock::collect(const Locations& tarviContainerNames, bool) {
    // A missing list and an empty list are both bad input, and nothing is inspected in either
    // case.
    if (!tarviContainerNames || tarviContainerNames->empty()) {
        throw BadInputError(std::string(NO_TARVION_DIRECTORIES_SPECIFIED_MESSAGE));
    }
    // Each call collects anew, so that a second run does not repeat the first run's items.
    CollectedItems items;
    std::vector<std::string> configFilesSeen;
    std::vector<std::string> logDirsSeen;
    Json pairs = Json::array();
    for (const std::string& name : *tarviContainerNames) {
        std::optional<Json> inspect = _findDockerInfo(name);
        if (!inspect) {
            io->output(withName(CONTAINER_NOT_FOUND_MESSAGE, name));
            continue;
        }
        std::string configDir;
        try {
            // This is stored in the member rather than a local because the `_findLoggingDirectory`
            // override, reached from `_findLoggingDirectories` below, reads it. It must hold this
            // container's mounts before that call.
            mountMap = _findDockerMounts(*inspect);
            const auto config = mountMap.find(std::string(DOCKER_CONFIG_MOUNT));
            // A container without a "/config" mount is handled like one whose mounts cannot be
            // read: it is reported and skipped.
            if (config == mountMap.end()) {
                throw DockerMountsError("no mount at /config");
            }
            configDir = config->second;
        } catch (const DockerMountsError&) {
            io->output(withName(VOLUME_LOCATIONS_ERROR_MESSAGE, name));
            continue;
        }
        // On a Windows host the mount source is rewritten with backslashes before it is listed and
        // joined, so "C:/data/config" becomes "C:\data\config".
        if (fs->flavour() == paths::Flavour::nt) {
            std::replace(configDir.begin(), configDir.end(), '/', '\\');
        }
        const std::vector<std::string> configFiles = _tarviFiles(configDir);
        // configDir is passed as the installation path. Because the default log directory is never
        // appended here, only files whose log setting names a mount destination give directories.
        const std::vector<std::string> logDirs = _findLoggingDirectories(configDir, configFiles);
        // A container whose settings map to no mount is skipped before anything is copied out of
        // it.
        if (logDirs.empty()) {
            io->output(withName(NO_LOGGING_DIRECTORIES_MESSAGE, name));
            continue;
        }
        // The copy happens only after the container has passed every check, so a skipped container
        // costs no archive transfer.
        const std::string copy =
            _retrieveCollectibles(name, std::string(DEFAULT_DOCKER_INSTALL_DIR));
        items.emplace_back("files/collectibles/" + name, _collectInstallCollectibles(copy));
        // The inspect document is moved into the pair; `inspect` is not read again in this
        // iteration.
        pairs.push_back(Json::array({name, std::move(*inspect)}));
        addOnce(configFilesSeen, configFiles);
        addOnce(logDirsSeen, logDirs);
    }
    // Reaching this means every named container was skipped.
    if (pairs.empty()) {
        throw BadInputError(std::string(NO_CONTAINER_LOGS_FOUND_MESSAGE));
    }
    items.emplace_back("container", std::move(pairs));
    items.emplace_back("files/config", configFilesSeen);
    items.emplace_back("files/logs", logDirsSeen);
    // `data` is assigned only here, so a throw anywhere above leaves the previous call's items in
    // place.
    data = std::move(items);
    return data;
}

std::optional<Json> TarviCollectorDock::_findDockerInfo(const std::string& containerId) {
    return containers->inspect(containerId);
}

std::map<std::string, std::string>
TarviCollectorDock::_findDockerMounts(const Json& docker_API_Inspect) {
    const auto mounts = docker_API_Inspect.find("Mounts");
    if (mounts == docker_API_Inspect.end() || !mounts->is_array()) {
        throw DockerMountsError("the inspect document has no \"Mounts\" list");
    }
    std::map<std::string, std::string> map;
    // Each mount maps its in-container Destination to its host Source.
    for (const Json& mount : *mounts) {
        // A later mount with the same destination replaces an earlier one.
        map[textMember(mount, "Destination")] = textMember(mount, "Source");
    }
    return map;
}

std::vector<std::string> TarviCollectorDock::_tarviFiles(const std::string& path) {
    // A directory that cannot be read is reported and gives an empty list. collect then skips the
    // container, because no log directories follow.
    const std::optional<std::vector<std::string>> names = fs->listdirIfReadable(path);
    if (!names) {
        io->output(fillPlaceholders(CONFIG_DIRECTORY_NOT_ACCESSIBLE_MESSAGE, {{"path", path}}));
        return {};
    }
    std::vector<std::string> files;
    // Only exact names directly in the directory count, in this fixed order whatever the listing
    // order. No "svx" subdirectory is searched.
    for (const std::string_view wanted :
         {TARVI_SERVICES_CONFIG_FILENAME, WCS_NIX_YML_FILENAME, WCS_WIN_YML_FILENAME}) {
        if (std::find(names->begin(), names->end(), wanted) != names->end()) {
            files.push_back(fs->join(path, std::string(wanted)));
        }
    }
    return files;
}

std::optional<std::string>
TarviCollectorDock::_findLoggingDirectory(const std::string& hostConfigPath) {
    // The base form gives the setting text as written in the file, which is a path inside the
    // container.
    const std::optional<std::string> setting =
        TarviCollector::_findLoggingDirectory(hostConfigPath);
    if (!setting) {
        return std::nullopt;
    }
    // Matching is by exact text. A setting "/logs" finds a mount at "/logs" and gives its host
    // Source, while "/logs/" or "/logs/app" find nothing.
    const auto mount = mountMap.find(*setting);
    if (mount == mountMap.end()) {
        return std::nullopt;
    }
    return mount->second;
}

// Leaves `logDirs` untouched, so a file without a usable setting adds no directory. collect relies
// on an empty result to skip the container.
void TarviCollectorDock::_appendDefaultLogDirectory(const std::string&, std::vector<std::string>&) {
}

std::string TarviCollectorDock::_retrieveCollectibles(const std::string& containerName,
                                                      const std::string& containerDir) {
    // Every container's archive uses this same path in the scratch directory.
    const std::string archivePath = fs->join(tempDir, std::string(TEMPORARY_ARCHIVE_NAME));
    _retrieveFromContainer(containerName, containerDir, archivePath);
    // Numbered rather than named after the container: each copy stays apart even when a name
    // is given twice, and no container name takes part in the collectible patterns.
    std::string extractionDir = fs->join(tempDir, "container-" + std::to_string(++_extractions));
    // std::filesystem::create_directory does not fail when the directory already exists; other
    // failures throw std::filesystem::filesystem_error.
    std::filesystem::create_directory(extractionDir);
    containers->extract(archivePath, extractionDir);
    return extractionDir;
}

std::string TarviCollectorDock::_retrieveFromContainer(const std::string& containerID,
                                                       const std::string& containerDir,
                                                       const std::string& destinationPath) {
    containers->copyToFile(containerID, containerDir, destinationPath);
    return destinationPath;
}

namespace {

// The member `key` of `document` when `document` is a map and the member is of `type`.
Json* memberOf(Json& document, const char* key, Json::value_t type) {
    // Returns a pointer to the member only when `document` is an object and the member has exactly
    // `type`. Any other shape gives nullptr, so callers leave wrongly typed members alone.
    if (!document.is_object()) {
        return nullptr;
    }
    const auto member = document.find(key);
    return member != document.end() && member->type() == type ? &*member : nullptr;
}

// Masks a text member of a document with the value rules.
std::size_t maskText(Json& text) {
    std::size_t count = 0;
    // Non-text values are left as they are and count nothing. For text, maskedValue is handed the
    // counter, and the text it returns replaces the value.
    if (text.is_string()) {
        text = secrets::maskedValue(text.get_ref<const std::string&>(), count);
    }
    return count;
}

// Masks the value after "=" when the name before it is a secret key, and returns 1 when it did.
std::size_t maskAssignment(std::string& text, std::string_view name, std::size_t valueStart) {
    // A value-less assignment such as "TOKEN=" has nothing to mask and counts 0 whatever the name.
    if (valueStart >= text.size() || !secrets::isSecretKey(name)) {
        return 0;
    }
    // Everything from `valueStart` to the end becomes MASK; the name and "=" are kept.
    text.replace(valueStart, std::string::npos, secrets::MASK);
    return 1;
}

std::size_t maskEnvironment(Json& env) {
    std::size_t count = 0;
    for (Json& entry : env) {
        if (!entry.is_string()) {
            continue;
        }
        std::string& text = entry.get_ref<std::string&>();
        // The name ends at the first "=", so in "A=b=c" the name is "A" and the value is "b=c".
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::size_t masked = maskAssignment(text, text.substr(0, equals), equals + 1);
        // When the name is not a secret key, the value part alone still goes through the value
        // rules, and only that part is replaced.
        if (masked == 0) {
            std::string value = secrets::maskedValue(text.substr(equals + 1), count);
            text.replace(equals + 1, std::string::npos, value);
        }
        count += masked;
    }
    return count;
}

// A command line: the value rules in each argument, and the argument after a flag of its own
// ("--db-password PW") whose name is a secret key.
std::size_t maskArguments(Json& arguments) {
    std::size_t count = 0;
    // Carries the flag decision from one argument to the next. A non-text argument clears it.
    bool nextIsSecret = false;
    for (Json& argument : arguments) {
        if (!argument.is_string()) {
            nextIsSecret = false;
            continue;
        }
        std::string& text = argument.get_ref<std::string&>();
        // An empty argument after a secret flag is not masked. The flag check below then clears
        // the state, because empty text never starts with "-".
        if (nextIsSecret && !text.empty()) {
            text = secrets::MASK;
            ++count;
            nextIsSecret = false;
            continue;
        }
        // Only a bare flag arms the next argument, and isSecretKey sees the whole text, dashes
        // included. "--db-password PW" masks PW when "--db-password" is accepted, while
        // "--db-password=PW" contains "=" and is left to the value rules.
        nextIsSecret = text.starts_with('-') && text.find('=') == std::string::npos &&
                       secrets::isSecretKey(text);
        // The flag argument itself also goes through the value rules.
        count += maskText(argument);
    }
    return count;
}

std::size_t maskLabels(Json& labels) {
    std::size_t count = 0;
    for (auto& [key, value] : labels.items()) {
        // A label with a secret key and a non-empty text value is replaced whole. Every other
        // label, including one with an empty value, goes through the value rules.
        if (value.is_string() && !value.get_ref<const std::string&>().empty() &&
            secrets::isSecretKey(key)) {
            value = secrets::MASK;
            ++count;
        } else {
            count += maskText(value);
        }
    }
    return count;
}

} // namespace

std::size_t maskInspectSecrets(Json& inspect) {
    std::size_t count = 0;
    // Members of the wrong type are skipped without error.
    if (Json* path = memberOf(inspect, "Path", Json::value_t::string)) {
        count += maskText(*path);
    }
    if (Json* args = memberOf(inspect, "Args", Json::value_t::array)) {
        count += maskArguments(*args);
    }
    Json* config = memberOf(inspect, "Config", Json::value_t::object);
    // Without a Config object, Env, Cmd, Entrypoint and Labels cannot be reached, so only the Path
    // and Args count is returned.
    if (config == nullptr) {
        return count;
    }
    if (Json* env = memberOf(*config, "Env", Json::value_t::array)) {
        count += maskEnvironment(*env);
    }
    // Cmd and Entrypoint go through the same argument rules as Args.
    for (const char* key : {"Cmd", "Entrypoint"}) {
        if (Json* arguments = memberOf(*config, key, Json::value_t::array)) {
            count += maskArguments(*arguments);
        }
    }
    if (Json* labels = memberOf(*config, "Labels", Json::value_t::object)) {
        count += maskLabels(*labels);
    }
    return count;
}

} // namespace tarvimedic
