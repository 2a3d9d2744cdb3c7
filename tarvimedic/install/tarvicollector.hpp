#pragma once
// The common base of the installation collectors: finding installation directories, listing
// their configuration files, selecting their collectible files and resolving their log
// directories from the YAML configuration files. It collects nothing by itself.

#include "tarvimedic/core/collected.hpp"
#include "tarvimedic/core/filesystem.hpp"
#include "tarvimedic/core/iomanager.hpp"
#include "tarvimedic/install/installationtest.hpp"
#include "tarvimedic/install/yaml/yamlreader.hpp"
#include "tarvimedic/util/regex.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvimedic {

inline constexpr std::string_view DEFAULT_TARVI_DIRECTORY_WINDOWS = "C:\\Tarvi";
inline constexpr std::string_view DEFAULT_TARVI_DIRECTORY_LINUX = "/usr/share/tarvi";
inline constexpr std::string_view DEFAULT_TARVI_LOGS_SUBDIR = "logs";
// A collectible path must not contain "node_modules" anywhere...
inline constexpr std::string_view NOT_NODE_MODULES_PATTERN = "^((?!node_modules).)*$";
// ...and must match one of these, each at the start of the full path.
inline constexpr std::array<std::string_view, 6> COLLECTIBLE_EXTENTIONS_PATTERNS = {
    R"(.*\.yml$)",        R"(.*\.config$)",          R"(.*\.properties$)",
    R"(.*version\.txt$)", R"((.*[\\/])?lumio\.js$)", R"((.*[\\/])?lumiodeck\.js$)",
};

// Messages of the log-directory resolution.
inline constexpr std::string_view NO_VALID_LOG_REDIRECTIONS_MESSAGE =
    "No valid log redirections found in config file \"{0}\"!";
inline constexpr std::string_view USING_DEFAULT_LOCATION_MESSAGE =
    "Using default location: \"{0}\"";
inline constexpr std::string_view TARVI_COLLECTOR_ABSTRACT_MESSAGE =
    "TarviCollector is abstract. Use an implemented subclass instead.";

// The default installation directory of a host of `flavour`: DEFAULT_TARVI_DIRECTORY_WINDOWS on
// "nt", DEFAULT_TARVI_DIRECTORY_LINUX on "posix".
std::string defaultTarviDirectory(paths::Flavour flavour);

// The kinds of configuration file, each with its own setting for the log directory.
enum class ConfigType {
    svx,   // a name holding a match of "wcs.(nix|win).yml": "logs.path"
    tarvi, // "tarvi-services-config.yml": "logging.directory"
};

class TarviCollector : public InstallationCollector {
public:
    // `tempDir` is the run's scratch directory; absent collaborators get default instances.
    explicit TarviCollector(std::string tempDir, std::shared_ptr<FileSystem> fs = nullptr,
                            std::shared_ptr<YamlReader> yamlreader = nullptr,
                            std::shared_ptr<IOManager> io = nullptr);

    // The items of the latest `collect`, which replaces an earlier call's and returns them.
    CollectedItems data;
    std::string tempDir;
    std::shared_ptr<IOManager> io;
    std::shared_ptr<FileSystem> fs;
    std::shared_ptr<YamlReader> yamlreader;

    // Abstract here: throws NotImplementedError.
    CollectedItems collect(const Locations& tarviLocations, bool autoSearch = false) override;

    // The steps below are the concrete collectors' to use and replace; tests reach them through
    // a test peer (a subclass that makes them public).
protected:
    // ---- Replaced by the concrete collectors

    // The default installation directory of the facade's flavour.
    virtual std::string _getDefaultTarviDir();

    // The log directory that one configuration file names, or no value (the missing-key
    // condition) when it names none. This form gives the setting's text unchanged.
    virtual std::optional<std::string> _findLoggingDirectory(const std::string& configPath);

    // Appends `installPath`/logs to `logDirs` with a message, or throws YamlReaderError
    // ("Error!" / "Default log directory "{0}" does not exist!") when it does not exist.
    virtual void _appendDefaultLogDirectory(const std::string& installPath,
                                            std::vector<std::string>& logDirs);

    // The configuration files of the installation directory `path`: its services
    // configuration, then each entry of its "svx" directory whose name contains
    // "wcs.nix.yml" or "wcs.win.yml". A listing refused for lack of permission or of a missing
    // directory ends the listing with what it has; other listing failures propagate.
    virtual std::vector<std::string> _tarviFiles(const std::string& path);

    // ---- Discovery

    // The default directory if `_tarviFiles` finds configuration files in it, else the
    // installation directories found on every partition that `fs->disks()` lists.
    std::vector<std::string> _findTarviDirsAutomatically();
    // The installation test (installationtest.hpp) on the facade's listings. A listing refused
    // for lack of permission means no; other listing failures propagate.
    bool _isTarviDir(const std::string& path);
    bool _containsTarviFiles(const std::string& path);
    // The installation directories below `path` (see dirsearch.hpp for the rules).
    std::vector<std::string> _searchDirs(const std::string& path);
    std::vector<std::string> _searchDrives(const std::vector<DiskInfo>& drives);
    std::vector<std::string> _getTarviPaths();

    // ---- Collectible files

    // The collectible file paths under `installDir`, in walk order.
    std::vector<std::string> _collectInstallCollectibles(const std::string& installDir);
    // The alternation of COLLECTIBLE_EXTENTIONS_PATTERNS, then NOT_NODE_MODULES_PATTERN.
    std::vector<Regex> _createCollectiblePatterns();
    // Every non-directory entry under `searchDir`, top-down, depth first.
    std::vector<std::string> _recursiveGetFilePaths(const std::string& searchDir);
    std::vector<std::string> _collectMatchedFiles(const std::string& directory,
                                                  const std::vector<Regex>& patterns);
    // True when every pattern matches at the start of `path`.
    bool _matchAgainstAllPatterns(const std::string& path, const std::vector<Regex>& patterns);

    // ---- Log directories

    // The log directories of one installation: each configuration file's own, or the default
    // "logs" directory for a file without a usable setting; folded by `_parseParentLogdir`.
    std::vector<std::string> _findLoggingDirectories(const std::string& installPath,
                                                     const std::vector<std::string>& configFiles);
    // The type of the configuration file by its name, or none.
    std::optional<ConfigType> _whichConfig(const std::string& configPath);
    // The text of the top-level setting `key` of the YAML file, or no value when the key is
    // absent or its value is not a text, number or date. A file that cannot be parsed is a
    // YamlReaderError naming the file; a document whose top level is not a mapping is a
    // YamlReaderError naming the file, too.
    std::optional<std::string> _extractFromYAML(const std::string& yamlPath,
                                                const std::string& key);
    // `logConfigSetting` taken relative to the directory of `configPath`, normalized.
    std::string _getNormalizedLogDir(const std::string& configPath,
                                     const std::string& logConfigSetting);
    // The one entry that is the common path of all entries, or the list unchanged.
    std::vector<std::string> _parseParentLogdir(const std::vector<std::string>& logDirs);
};

} // namespace tarvimedic
