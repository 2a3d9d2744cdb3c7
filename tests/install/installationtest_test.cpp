// The installation test on the names of real directories: the source checkout itself.

#include "tarvimedic/install/installationtest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvimedic {
namespace {

namespace fs = std::filesystem;

// Outputs that builds and benchmarks write into the checkout (see .gitignore); they are no part
// of it.
bool isGeneratedOutput(const std::string& relative) {
    return relative == ".git" || relative == "build" || relative.starts_with("build-") ||
           relative == "dist" || relative == "bench/out";
}

bool isInstallation(const fs::path& dir) {
    InstallationTest test;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        test.seeEntry(entry.path().filename().string());
    }
    const fs::path svx = dir / SVX_DIRECTORY_NAME;
    if (test.needsSvxListing() && fs::is_directory(fs::symlink_status(svx))) {
        for (const fs::directory_entry& entry : fs::directory_iterator(svx)) {
            test.seeSvxEntry(entry.path().filename().string());
        }
    }
    return test.isInstallation();
}

// The directories of the source checkout that the installation test accepts, relative to it.
std::vector<std::string> installationsInCheckout() {
    const fs::path root = TARVIMEDIC_SOURCE_DIR;
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (!it->is_directory() || it->is_symlink()) {
            continue;
        }
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (isGeneratedOutput(relative)) {
            it.disable_recursion_pending();
        } else if (isInstallation(it->path())) {
            found.push_back(relative);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The automatic search of a machine that holds a checkout must not stop at a test fixture: seed
// inputs and other fixtures carry neutral names (the fuzz corpora are named by content hash),
// and only the demo's installation is one on purpose.
TEST(InstallationTestTest, OnlyTheDemosInstallationInTheCheckoutLooksLikeOne) {
    EXPECT_THAT(installationsInCheckout(), ::testing::ElementsAre("examples/sample-installation"));
}

TEST(InstallationTestTest, NamesDecideAsTheRuleSays) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        std::vector<std::string> svxEntries;
        bool installation;
    };
    const std::vector<Case> cases = {
        {"services configuration", {"a", "tarvi-services-config.yml"}, {}, true},
        {"svx with the POSIX file", {"svx"}, {"x", "wcs.nix.yml"}, true},
        {"svx with the Windows file", {"svx"}, {"wcs.win.yml"}, true},
        {"svx without either", {"svx"}, {"wcs.nix.yml.1", "wcs.log"}, false},
        {"the file outside svx", {"wcs.nix.yml"}, {}, false},
        {"names differ in case", {"Tarvi-Services-Config.yml", "SVX"}, {"wcs.nix.yml"}, false},
        {"a longer name", {"tarvi-services-config.yml.bak"}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallationTest test;
        for (const std::string& name : c.entries) {
            test.seeEntry(name);
        }
        if (test.needsSvxListing()) {
            for (const std::string& name : c.svxEntries) {
                test.seeSvxEntry(name);
            }
        }
        EXPECT_EQ(test.isInstallation(), c.installation);
    }
}

} // namespace
} // namespace tarvimedic
