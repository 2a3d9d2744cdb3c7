/*
 * Finds Tarvion installation directories, lists the collectible files inside one, and works out
 * its log directories from its configuration files. Discovery first tries the platform's default
 * directory and otherwise searches every disk from `fs->disks()`, showing progress on one line of
 * `io`. Collectible files come from a full walk of the installation through `fs`, kept only when
 * every pattern matches at the path's start. Each configuration file's log setting is read through
 * the shared `yamlreader`; the default "logs" subdirectory stands in for a missing or absent
 * setting. The resulting list is cut to one directory when that directory is the common parent of
 * all the others.
 */
#include "tarvimedic/install/tarvicollector.hpp"

#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/core/startparams.hpp"
#include "tarvimedic/install/dirsearch.hpp"
#include "tarvimedic/util/defaultifnone.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/textformat.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace tarvimedic {

namespace {

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Only regular files are read as configuration: opening a named pipe blocks until a writer
// comes, and a device can yield data without end. Anything else that exists counts as a file
// that cannot be read; a missing file is left to the reader, which reports it as such.
void requireReadableAsConfiguration(const FileSystem& fs, const std::string& path) {
    // Directories also pass this check and are left to the reader.
    if (fs.exists(path) && !fs.isfile(path) && !fs.isdir(path)) {
        throw std::filesystem::filesystem_error(
            "cannot read a configuration file that is not a regular file", path,
            std::make_error_code(std::errc::invalid_argument));
    }
}

const Regex& servicesNamePattern() {
    // The dots are unescaped and `search` looks anywhere in the name, so any basename containing
    // "wcs", one character, "nix" or "win", one character, then "yml" counts as a services file.
    static const Regex pattern("wcs.(nix|win).yml");
    return pattern;
}

// A setting's value as text: a text unchanged, a number by its decimal text, a date by its
// year-month-day text; anything else is no setting.
std::optional<std::string> settingText(const YamlValue& value) {
    switch (value.kind) {
    case YamlValue::Kind::text:
    case YamlValue::Kind::integer:
    case YamlValue::Kind::floating:
    case YamlValue::Kind::date:
    case YamlValue::Kind::timestamp:
        return value.text;
    // Any other kind, such as a mapping or a list, gives no setting.
    default:
        return std::nullopt;
    }
}

} // namespace

TarviCollector::TarviCollector(std::string tempDir, std::shared_ptr<FileSystem> fs,
                               std::shared_ptr<YamlReader> yamlreader,
                               std::shared_ptr<IOManager> io)
    : data()
    , tempDir(std::move(tempDir))
    , io(defaultIfNone(std::move(io)))
    , fs(defaultIfNone(std::move(fs)))
    , yamlreader(defaultIfNone(std::move(yamlreader))) {}

std::string defaultTarviDirectory(paths::Flavour flavour) {
    return std::string(flavour == paths::Flavour::nt ? DEFAULT_TARVI_DIRECTORY_WINDOWS
                                                     : DEFAULT_TARVI_DIRECTORY_LINUX);
}

std::string TarviCollector::_getDefaultTarviDir() {
    return defaultTarviDirectory(fs->flavour());
}

CollectedItems TarviCollector::collect(const Locations&, bool) {
    // Only derived collectors produce items; the discovery and log helpers below are what they
    // share.
    throw NotImplementedError(std::string(TARVI_COLLECTOR_ABSTRACT_MESSAGE));
}

// ---- Discovery

std::vector<std::string> TarviCollector::_findTarviDirsAutomatically() {
    const std::string defaultDir = _getDefaultTarviDir();
    // The default directory is taken only when `_tarviFiles` finds at least one file in it;
    // otherwise every disk is searched and the default may still turn up there.
    if (fs->exists(defaultDir) && !_tarviFiles(defaultDir).empty()) {
        return {defaultDir};
    }
    return _getTarviPaths();
}

std::vector<std::string> TarviCollector::_tarviFiles(const std::string& path) {
    std::vector<std::string> files;
    const std::optional<std::vector<std::string>> names = fs->listdirIfReadable(path);
    // An unreadable directory yields no files rather than an error.
    if (!names) {
        return files;
    }
    if (contains(*names, TARVI_SERVICES_CONFIG_FILENAME)) {
        files.push_back(fs->join(path, std::string(TARVI_SERVICES_CONFIG_FILENAME)));
    }
    const std::string svx = fs->join(path, std::string(SVX_DIRECTORY_NAME));
    // An "svx" entry that is not a directory (a stray file) counts as no "svx" directory.
    if (contains(*names, SVX_DIRECTORY_NAME) && fs->isdir(svx)) {
        const std::optional<std::vector<std::string>> svxNames = fs->listdirIfReadable(svx);
        if (!svxNames) {
            // When "svx" cannot be listed, the services configuration path found above is still
            // returned.
            return files;
        }
        for (const std::string& name : *svxNames) {
            // This is a substring test, unlike the exact names of `InstallationTest`, so a name
            // such as "wcs.nix.yml.bak" is listed too.
            if (name.find(WCS_NIX_YML_FILENAME) != std::string::npos ||
                name.find(WCS_WIN_YML_FILENAME) != std::string::npos) {
                files.push_back(fs->join(svx, name));
            }
        }
    }
    return files;
}

bool TarviCollector::_isTarviDir(const std::string& path) {
    return _containsTarviFiles(path);
}

// Uses the same rule as the search, but lists through `fs` and lists "svx" only when the services
// configuration is absent.
bool TarviCollector::_containsTarviFiles(const std::string& path) {
    try {
        InstallationTest test;
        for (const std::string& name : fs->listdir(path)) {
            test.seeEntry(name);
        }
        if (test.needsSvxListing()) {
            // An "svx" entry that is not a directory (a stray file) counts as no "svx" directory.
            const std::string svx = fs->join(path, std::string(SVX_DIRECTORY_NAME));
            if (!fs->isdir(svx)) {
                // `needsSvxListing` already means no services configuration was seen, so this
                // answer is false.
                return test.isInstallation();
            }
            for (const std::string& name : fs->listdir(svx)) {
                test.seeSvxEntry(name);
            }
        }
        return test.isInstallation();
    } catch (const std::system_error& e) {
        // A refused listing means "not an installation"; any other system error reaches the
        // caller.
        if (isPermissionError(e.code())) {
            return false;
        }
        throw;
    }
}

std::vector<std::string> TarviCollector::_searchDirs(const std::string& path) {
    // The search lists the host's directories itself rather than through `fs`: it lists each
    // directory once for both its test and its descent, which the facade cannot offer.
    ProgressLine line(*io);
    // The progress callback captures `line` and `path` by reference, which is valid because the
    // search returns before either goes out of scope.
    return searchInstallationDirs(path, [&](std::uint64_t directories) {
        line.update([&] { return searchProgressText(path, directories); });
    });
}

std::vector<std::string> TarviCollector::_searchDrives(const std::vector<DiskInfo>& drives) {
    std::vector<std::string> found;
    for (const DiskInfo& drive : drives) {
        // Results are concatenated in disk order, and within each disk in the search's discovery
        // order.
        std::vector<std::string> onDrive = _searchDirs(drive.mountpoint);
        found.insert(found.end(), std::make_move_iterator(onDrive.begin()),
                     std::make_move_iterator(onDrive.end()));
    }
    return found;
}

std::vector<std::string> TarviCollector::_getTarviPaths() {
    return _searchDrives(fs->disks());
}

// ---- Collectible files

std::vector<std::string>
TarviCollector::_collectInstallCollectibles(const std::string& installDir) {
    return _collectMatchedFiles(installDir, _createCollectiblePatterns());
}

std::vector<Regex> TarviCollector::_createCollectiblePatterns() {
    // The alternatives are joined into one regex, so {"a", "b"} becomes "a|b" and a path need
    // match only one of them.
    std::string alternation;
    for (std::string_view alternative : COLLECTIBLE_EXTENTIONS_PATTERNS) {
        if (!alternation.empty()) {
            alternation += '|';
        }
        alternation += alternative;
    }
    std::vector<Regex> patterns;
    patterns.emplace_back(alternation);
    patterns.emplace_back(NOT_NODE_MODULES_PATTERN);
    return patterns;
}

std::vector<std::string> TarviCollector::_recursiveGetFilePaths(const std::string& searchDir) {
    std::vector<std::string> paths;
    // Only the file names of each step are collected; the directories themselves are not listed.
    fs->walk(searchDir, [&](WalkStep& step) {
        for (const std::string& name : step.filenames) {
            paths.push_back(fs->join(step.dirpath, name));
        }
    });
    return paths;
}

std::vector<std::string> TarviCollector::_collectMatchedFiles(const std::string& directory,
                                                              const std::vector<Regex>& patterns) {
    std::vector<std::string> matched;
    for (std::string& path : _recursiveGetFilePaths(directory)) {
        if (_matchAgainstAllPatterns(path, patterns)) {
            matched.push_back(std::move(path));
        }
    }
    return matched;
}

bool TarviCollector::_matchAgainstAllPatterns(const std::string& path,
                                              const std::vector<Regex>& patterns) {
    // Every pattern must match at the start of the full path, so one collectible extension alone
    // is not enough. An empty pattern list would accept every path.
    return std::all_of(patterns.begin(), patterns.end(),
                       [&](const Regex& pattern) { return pattern.matchAtStart(path); });
}

// ---- Log directories

std::vector<std::string>
TarviCollector::_findLoggingDirectories(const std::string& installPath,
                                        const std::vector<std::string>& configFiles) {
    std::vector<std::string> logDirs;
    for (const std::string& configFile : configFiles) {
        const std::optional<std::string> logDir = _findLoggingDirectory(configFile);
        // A setting is taken as it stands, with no joining onto the configuration file's
        // directory, and is kept only when that path exists.
        if (logDir && !logDir->empty() && fs->exists(*logDir)) {
            logDirs.push_back(*logDir);
            continue;
        }
        io->output(fillPlaceholder(NO_VALID_LOG_REDIRECTIONS_MESSAGE, configFile));
        // This throws when the default "logs" directory is missing, which ends the whole lookup
        // rather than skipping this file.
        _appendDefaultLogDirectory(installPath, logDirs);
    }
    return _parseParentLogdir(logDirs);
}

std::optional<std::string> TarviCollector::_findLoggingDirectory(const std::string& configPath) {
    // A file whose name fits neither kind of configuration has no setting.
    const std::optional<ConfigType> type = _whichConfig(configPath);
    if (!type) {
        return std::nullopt;
    }
    return _extractFromYAML(configPath,
                            *type == ConfigType::tarvi ? "logging.directory" : "logs.path");
}

std::optional<ConfigType> TarviCollector::_whichConfig(const std::string& configPath) {
    const std::string name = fs->basename(configPath);
    if (servicesNamePattern().search(name)) {
        return ConfigType::svx;
    }
    if (name == TARVI_SERVICES_CONFIG_FILENAME) {
        return ConfigType::tarvi;
    }
    return std::nullopt;
}

std::optional<std::string> TarviCollector::_extractFromYAML(const std::string& yamlPath,
                                                            const std::string& key) {
    // This check comes before the reader opens anything, so a pipe or device is refused without
    // blocking.
    requireReadableAsConfiguration(*fs, yamlPath);
    // The reader is shared state: its path must be set before `open`, and each call overwrites the
    // path the previous call set.
    yamlreader->ymlFilePath = yamlPath;
    YamlValue document;
    try {
        // `scope` stays alive until the document has been converted, and the reader's own error is
        // replaced by one that names the file.
        auto scope = yamlreader->open();
        document = yamlreader->toDict();
    } catch (const YamlReaderError&) {
        throw YamlReaderError("File \"" + yamlPath +
                              "\" couldn't be read!\nPlease ensure that the file has no syntax "
                              "errors and try again.");
    }
    if (!document.isMapping()) {
        // An empty document or a list or single value at the top has no keys: the file yields
        // no setting, like one without the key, instead of ending the whole run.
        return std::nullopt;
    }
    const YamlValue* value = document.find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return settingText(*value);
}

std::string TarviCollector::_getNormalizedLogDir(const std::string& configPath,
                                                 const std::string& logConfigSetting) {
    // The setting is resolved against the configuration file's directory. For example, config
    // "/opt/t/svx/wcs.nix.yml" with setting "../logs" joins to "/opt/t/svx/../logs", which
    // normalizes to "/opt/t/logs".
    return fs->normpath(fs->join(fs->dirname(configPath), logConfigSetting));
}

void TarviCollector::_appendDefaultLogDirectory(const std::string& installPath,
                                                std::vector<std::string>& logDirs) {
    const std::string logs = fs->join(installPath, std::string(DEFAULT_TARVI_LOGS_SUBDIR));
    if (!fs->exists(logs)) {
        throw YamlReaderError("Error!\nDefault log directory \"" + logs + "\" does not exist!");
    }
    // The message shows the default directory relative to the installation.
    io->output(fillPlaceholder(USING_DEFAULT_LOCATION_MESSAGE, fs->relpath(logs, installPath)));
    logDirs.push_back(logs);
}

std::vector<std::string>
TarviCollector::_parseParentLogdir(const std::vector<std::string>& logDirs) {
    if (logDirs.empty()) {
        return logDirs;
    }
    std::string common;
    try {
        // For ["/a/logs", "/a/logs/svx"] the common path is "/a/logs". That path is itself in the
        // list, so only it is returned. For ["/a/x", "/a/y"] the common path is "/a", which is not
        // listed, so both directories are kept.
        common = fs->commonpath(logDirs);
    } catch (const std::invalid_argument&) {
        // When no common path can be computed, the list is returned unchanged.
        return logDirs; // absolute and relative paths mixed, or different drives
    }
    for (const std::string& dir : logDirs) {
        if (dir == common) {
            return {dir};
        }
    }
    return logDirs;
}

} // namespace tarvimedic
