#pragma once
// One table of directory contents with the installation test's answer, shared by the tests of
// both places that apply the test: TarviCollector::_containsTarviFiles and the search.

#include "support/files.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace tarvimedic::test {

struct InstallationLayout {
    std::string name;
    // Entries relative to the tested directory: a file, a directory when it ends with "/".
    std::vector<std::string> entries;
    bool installation;
};

inline const std::vector<InstallationLayout>& installationLayouts() {
    static const std::vector<InstallationLayout> layouts = {
        {"empty directory", {}, false},
        {"unrelated files", {"readme.txt", "bin/run.sh"}, false},
        {"services configuration", {"tarvi-services-config.yml"}, true},
        {"services configuration as a directory", {"tarvi-services-config.yml/"}, true},
        {"POSIX application services", {"svx/wcs.nix.yml"}, true},
        {"Windows application services", {"svx/wcs.win.yml"}, true},
        {"application services as a directory", {"svx/wcs.win.yml/"}, true},
        {"an empty svx", {"svx/"}, false},
        {"only names that contain the services names",
         {"svx/wcs.nix.yml.bak", "svx/old-wcs.win.yml"},
         false},
        {"services names outside svx", {"wcs.nix.yml", "other/wcs.win.yml"}, false},
        {"names compare case-sensitively",
         {"Tarvi-Services-Config.yml", "SVX/wcs.nix.yml", "svx/WCS.NIX.YML"},
         false},
        {"the services configuration wins over a regular file named svx",
         {"tarvi-services-config.yml", "svx"},
         true},
    };
    return layouts;
}

// Makes the entries of `layout` below `directory`, which is created.
inline void makeLayout(const std::string& directory, const InstallationLayout& layout) {
    std::filesystem::create_directories(directory);
    for (const std::string& entry : layout.entries) {
        if (entry.ends_with("/")) {
            std::filesystem::create_directories(directory + "/" + entry);
        } else {
            writeFile(directory + "/" + entry, "");
        }
    }
}

} // namespace tarvimedic::test
