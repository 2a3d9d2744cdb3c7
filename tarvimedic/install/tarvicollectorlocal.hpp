#pragma once
// The collector of an installation in the host's own file system: the directories the user
// named, or those that automatic discovery finds.

#include "tarvimedic/install/tarvicollector.hpp"

namespace tarvimedic {

inline constexpr std::string_view NO_TARVION_DIRECTORY_FOUND_MESSAGE =
    "No Tarvion directory was found on the system!";
inline constexpr std::string_view NO_TARVION_DIRECTORIES_SPECIFIED_MESSAGE =
    "No Tarvion directories were specified!";
inline constexpr std::string_view NOT_A_TARVION_DIRECTORY_MESSAGE =
    "One or more paths is not a Tarvion installation directory!";
inline constexpr std::string_view PERMISSION_ERROR_MESSAGE =
    "Permission error was encountered upon attempt to read directory at ";

class TarviCollectorLocal : public TarviCollector {
public:
    using TarviCollector::TarviCollector;

    // Collects "files/collectibles", "files/config" and "files/logs" for the directories
    // `tarviDirectories` (or, with `autoSearch`, those that discovery finds) into `data`,
    // replacing an earlier call's items, and returns them. Throws OperationCanceledException when
    // discovery finds nothing, BadInputError for no directories, a directory without configuration
    // files or a permission failure while reading a directory's files; other failures propagate. On
    // any failure `data` is left as it was.
    CollectedItems collect(const Locations& tarviDirectories, bool autoSearch = false) override;

protected:
    // The setting of the configuration file resolved against the file's directory.
    std::optional<std::string> _findLoggingDirectory(const std::string& configPath) override;

private:
    struct Lists {
        std::vector<std::string> config;
        std::vector<std::string> logs;
        std::vector<std::string> collectibles;
    };
    void _collectDirectory(const std::string& directory, Lists& lists);
};

// Yes for the installation type "local" on a host whose facade reports `osname` when that
// names `flavour` ("posix" or "nt").
bool servesLocalHost(paths::Flavour flavour, const std::string& osname,
                     const std::string& installType);

// The local collector of the hosts of one flavour: TarviCollectorNix for POSIX hosts,
// TarviCollectorWin for Windows hosts.
template <paths::Flavour HOST> class TarviCollectorOn : public TarviCollectorLocal {
public:
    using TarviCollectorLocal::TarviCollectorLocal;

    // Yes for the installation type "local" on this host (a new FileSystem's `osname`).
    static bool isItMe(const std::string& installType) {
        return isItMeOn(FileSystem().osname, installType);
    }
    // The same question for a host whose facade reports `osname`.
    static bool isItMeOn(const std::string& osname, const std::string& installType) {
        return servesLocalHost(HOST, osname, installType);
    }

protected:
    // The default directory of HOST: the kind decides, not the facade's flavour.
    std::string _getDefaultTarviDir() override { return defaultTarviDirectory(HOST); }
};

using TarviCollectorNix = TarviCollectorOn<paths::Flavour::posix>;
using TarviCollectorWin = TarviCollectorOn<paths::Flavour::nt>;

} // namespace tarvimedic
