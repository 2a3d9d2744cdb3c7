/*
 * Tests the base installation collector's helpers through a peer type that exposes them. The
 * helpers cover spotting configuration files and installations in a directory, discovering
 * installation directories from the default path and then disk mounts, filtering collectible files
 * with regex patterns, classifying configuration files, reading YAML settings and folding log
 * directories. Each test builds its own tree in a TempDirectory with makeTree and constructs a
 * fresh collector with a scratch directory it never touches. Discovery tests replace the default
 * directory through WithDefaultDir and the disks through FixtureDisks, whose asked counter shows
 * whether partitions were searched. Permission cases run through runUnprivileged so that denied
 * listings really fail.
 */
#include "tarvimedic/install/tarvicollector.hpp"

#include "support/files.hpp"
#include "support/fixturedisks.hpp"
#include "support/installationlayouts.hpp"
#include "support/tarvicollectorpeer.hpp"
#include "support/unprivileged.hpp"
#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/install/tarvicollectorlocal.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace tarvimedic;
using test::FixtureDisks;
namespace fs = std::filesystem;
using Paths = std::vector<std::string>;
using Peer = test::TarviCollectorPeer<TarviCollector>;

// A collector whose default installation directory is a fixture directory.
template <class Base> class WithDefaultDir : public Base {
public:
    // Only the file system and IO collaborators are forwarded. The temp directory is fixed to
    // "/scratch", and the third base argument is left null for the base constructor to handle.
    WithDefaultDir(std::string defaultDir, std::shared_ptr<FileSystem> fs,
                   std::shared_ptr<IOManager> io = nullptr)
        : Base("/scratch", std::move(fs), nullptr, std::move(io))
        , defaultDir(std::move(defaultDir)) {}
    // Overriding the virtual lookup lets discovery start from a temporary directory instead of the
    // host's real default such as /usr/share/tarvi.
    std::string _getDefaultTarviDir() override { return defaultDir; }
    // Kept public so a test can read back which default the collector was given.
    std::string defaultDir;
};

// An IOManager whose output lines are kept.
struct Captured {
    // Shared so the collector under test holds the same IOManager whose callbacks fill lines.
    std::shared_ptr<IOManager> io = std::make_shared<IOManager>();
    // Each entry is prefixed with its channel, so a test can tell output from warnings and errors.
    std::vector<std::string> lines;
    // The callbacks capture this, so a Captured must stay where it was built for as long as its io
    // is in use; a copy would still write into the original's lines.
    Captured() {
        io->output = [this](const std::string& m) { lines.push_back("output: " + m); };
        io->warn = [this](const std::string& m) { lines.push_back("warn: " + m); };
        io->error = [this](const std::string& m) { lines.push_back("error: " + m); };
    }
};

// A name ending in "/" becomes a directory, with any missing parents. Any other name becomes an
// empty file, so file content never affects these tests.
void makeTree(const std::string& root, const Paths& files) {
    for (const std::string& f : files) {
        if (f.ends_with("/")) {
            fs::create_directories(root + "/" + f);
        } else {
            test::writeFile(root + "/" + f, "");
        }
    }
}

// Takes a copy and sorts it, so results can be compared without depending on the order of the
// directory listing.
Paths sorted(Paths p) {
    std::sort(p.begin(), p.end());
    return p;
}

// The base class only defines the interface: collect must throw NotImplementedError and leave data
// untouched.
TEST(TarviCollector, CollectIsAbstract) {
    Peer collector("/scratch");
    try {
        collector.collect(Paths{"/x"}, false);
        FAIL() << "collected";
    } catch (const NotImplementedError& e) {
        EXPECT_STREQ(e.what(), "TarviCollector is abstract. Use an implemented subclass instead.");
    }
    EXPECT_TRUE(collector.data.empty());
}

// A given FileSystem is kept as the very same pointer, while every missing collaborator is
// replaced by a non-null default.
TEST(TarviCollector, ConstructorFillsMissingCollaborators) {
    auto fsys = std::make_shared<FileSystem>("nt");
    Peer given("/scratch", fsys);
    EXPECT_EQ(given.fs, fsys);
    EXPECT_EQ(given.tempDir, "/scratch");
    Peer defaults("/scratch");
    EXPECT_NE(defaults.fs, nullptr);
    EXPECT_NE(defaults.io, nullptr);
    EXPECT_NE(defaults.yamlreader, nullptr);
}

// The default follows the flavour of the injected FileSystem, not of the host running the test:
// "posix" gives /usr/share/tarvi and "nt" gives C:\Tarvi.
TEST(TarviCollector, DefaultDirectoryFollowsTheHostFlavour) {
    EXPECT_EQ(Peer("/s", std::make_shared<FileSystem>("posix"))._getDefaultTarviDir(),
              "/usr/share/tarvi");
    EXPECT_EQ(Peer("/s", std::make_shared<FileSystem>("nt"))._getDefaultTarviDir(), "C:\\Tarvi");
}

// ---- Configuration files and the installation test

TEST(TarviCollector, ConfigurationFilesAndInstallationTest) {
    struct Case {
        std::string name;
        Paths tree;
        std::string dir;        // relative to the root
        // Compared after sorting, since the svx entries come in listing order.
        Paths expectedSvxFiles; // sorted, after the services configuration when there is one
        bool expectedServices;
        bool expectedInstallation;
    };
    // The cases pin two rules that differ. _tarviFiles takes every svx entry whose name merely
    // contains an expected name, such as old-wcs.win.yml or wcs.nix.yml.bak, and directories count
    // too. The installation test wants exact names. Matching is case-sensitive, and an "svx" that
    // is a plain file adds nothing.
    const std::vector<Case> cases = {
        {"services configuration only", {"t/tarvi-services-config.yml"}, "t", {}, true, true},
        {"substring names in svx count as files, only exact ones as an installation",
         {"t/svx/wcs.nix.yml.bak", "t/svx/old-wcs.win.yml", "t/svx/readme.txt"},
         "t",
         {"t/svx/old-wcs.win.yml", "t/svx/wcs.nix.yml.bak"},
         false,
         false},
        {"exact svx names",
         {"t/svx/wcs.nix.yml", "t/svx/wcs.win.yml", "t/tarvi-services-config.yml"},
         "t",
         {"t/svx/wcs.nix.yml", "t/svx/wcs.win.yml"},
         true,
         true},
        {"an svx directory entry of the name counts as well",
         {"t/svx/wcs.win.yml/"},
         "t",
         {"t/svx/wcs.win.yml"},
         false,
         true},
        {"names compare case-sensitively",
         {"t/Tarvi-Services-Config.yml", "t/SVX/wcs.nix.yml", "t/svx/WCS.NIX.YML"},
         "t",
         {},
         false,
         false},
        {"a missing directory has no files", {"x/"}, "missing", {}, false, false},
        {"a file named svx is no svx directory",
         {"t/tarvi-services-config.yml", "t/svx"},
         "t",
         {},
         true,
         true},
        {"a file named svx alone makes no installation", {"t/svx"}, "t", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory tmp;
        makeTree(tmp.path(), c.tree);
        Peer collector("/scratch");
        const std::string dir = tmp.path() + "/" + c.dir;
        Paths files = collector._tarviFiles(dir);
        // The services configuration, when present, must be the first element. It is checked and
        // removed here so that the remaining svx files can be compared sorted.
        if (c.expectedServices) {
            ASSERT_FALSE(files.empty());
            EXPECT_EQ(files.front(), dir + "/tarvi-services-config.yml");
            files.erase(files.begin());
        }
        Paths expected;
        for (const std::string& f : c.expectedSvxFiles) {
            expected.push_back(tmp.path() + "/" + f);
        }
        EXPECT_EQ(sorted(files), expected);
        // A missing directory is only listed; the two installation tests are asked only about
        // directories that exist.
        if (c.dir != "missing") {
            EXPECT_EQ(collector._isTarviDir(dir), c.expectedInstallation);
            // Both installation tests must give the same answer for every case.
            EXPECT_EQ(collector._containsTarviFiles(dir), c.expectedInstallation);
        }
    }
}

TEST(TarviCollector, InstallationTestOfTheSharedTable) {
    // The layout table comes from the shared test support, so this collector and any other user of
    // the table agree on what counts as an installation.
    for (const test::InstallationLayout& layout : test::installationLayouts()) {
        SCOPED_TRACE(layout.name);
        TempDirectory tmp;
        test::makeLayout(tmp.path() + "/t", layout);
        Peer collector("/scratch");
        EXPECT_EQ(collector._containsTarviFiles(tmp.path() + "/t"), layout.installation);
        EXPECT_EQ(collector._isTarviDir(tmp.path() + "/t"), layout.installation);
    }
}

TEST(TarviCollector, SvxFilesComeInListingOrder) {
    TempDirectory tmp;
    Paths names;
    // Twenty names make it unlikely that the listing order happens to be sorted. Each name still
    // contains wcs.nix.yml, so every one qualifies.
    for (int i = 0; i < 20; ++i) {
        names.push_back("t/svx/" + std::to_string(i) + "wcs.nix.yml");
    }
    makeTree(tmp.path(), names);
    Paths expected;
    // The expectation is built in listdir order, which proves that _tarviFiles keeps listing order
    // and does not sort.
    for (const std::string& name : FileSystem().listdir(tmp.path() + "/t/svx")) {
        expected.push_back(tmp.path() + "/t/svx/" + name);
    }
    EXPECT_EQ(Peer("/s")._tarviFiles(tmp.path() + "/t"), expected);
}

TEST(TarviCollector, ListingFailuresOfConfigurationFiles) {
    TempDirectory tmp;
    makeTree(tmp.path(), {"locked/tarvi-services-config.yml", "lockedsvx/tarvi-services-config.yml",
                          "lockedsvx/svx/wcs.nix.yml", "dangling/tarvi-services-config.yml",
                          "svxfile/tarvi-services-config.yml", "svxfile/svx", "plainfile"});
    fs::create_symlink("nowhere", tmp.path() + "/dangling/svx");
    // The temporary tree is opened to other users so that the unprivileged child can reach it.
    // Each case directory then gets full permissions before the two locks are set.
    test::openUpForOthers(tmp.path());
    for (const char* dir : {"locked", "lockedsvx", "dangling", "svxfile"}) {
        fs::permissions(tmp.path() + "/" + dir, fs::perms::all);
    }
    // With "locked" unreadable, its listing must yield no files rather than an error, as the first
    // case expects.
    fs::permissions(tmp.path() + "/locked", fs::perms::none);
    fs::permissions(tmp.path() + "/lockedsvx/svx", fs::perms::none);

    struct Case {
        std::string dir;
        std::string expected;
    };
    // Only a path that is not a directory throws ("Not a directory"). A refused listing, an
    // unreadable svx, a dangling svx link and an svx plain file each just drop the svx part.
    const std::vector<Case> cases = {
        {"locked", "files: "},
        {"lockedsvx", "files: lockedsvx/tarvi-services-config.yml "},
        {"dangling", "files: dangling/tarvi-services-config.yml "},
        {"svxfile", "files: svxfile/tarvi-services-config.yml "},
        {"plainfile", "error: Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        // Runs without privileges, because a superuser would pass the permission checks and the
        // locked cases would list normally.
        const std::string outcome = test::runUnprivileged([&]() -> std::string {
            try {
                std::string text = "files: ";
                for (const std::string& f : Peer("/s")._tarviFiles(tmp.path() + "/" + c.dir)) {
                    // Strips the temporary prefix and its slash so the expectations can be written
                    // as relative paths.
                    text += f.substr(tmp.path().size() + 1) + " ";
                }
                return text;
            } catch (const fs::filesystem_error& e) {
                return "error: " + e.code().message();
            }
        });
        EXPECT_EQ(outcome, c.expected);
    }
    // The installation test says no for a refused listing and for a file named "svx".
    EXPECT_EQ(test::runUnprivileged([&] {
                  Peer collector("/s");
                  std::string text = collector._isTarviDir(tmp.path() + "/locked") ? "yes" : "no";
                  text += collector._isTarviDir(tmp.path() + "/lockedsvx/svx") ? " yes" : " no";
                  return text;
              }),
              "no no");
    // Outside the unprivileged runner, a regular file given as a directory still makes the
    // installation test throw.
    EXPECT_THROW(Peer("/s")._isTarviDir(tmp.path() + "/plainfile"), fs::filesystem_error);
    // With the services configurations gone, an svx plain file or a dangling svx link alone must
    // not make an installation.
    fs::remove(tmp.path() + "/svxfile/tarvi-services-config.yml");
    fs::remove(tmp.path() + "/dangling/tarvi-services-config.yml");
    EXPECT_FALSE(Peer("/s")._isTarviDir(tmp.path() + "/svxfile"));
    EXPECT_FALSE(Peer("/s")._isTarviDir(tmp.path() + "/dangling"));
}

// ---- Discovery

TEST(TarviCollector, AutomaticDiscovery) {
    struct Case {
        std::string name;
        Paths tree;
        std::string defaultDir; // relative to the root
        Paths mounts;           // relative to the root
        Paths expected;         // relative to the root, in order
        bool disksAsked;
    };
    // The rules pinned here are as follows. A default directory that passes the substring rule is
    // returned alone, and the disks are never asked. Otherwise every mount is searched in order,
    // so overlapping mounts report the same directory twice. Once a directory is an installation,
    // its subdirectories are not searched: root/a/nested is never reported.
    const std::vector<Case> cases = {
        {"the default directory with a services configuration is taken alone",
         {"default/tarvi-services-config.yml", "disk/t/tarvi-services-config.yml"},
         "default",
         {"disk"},
         {"default"},
         false},
        {"the default directory is accepted by the substring rule",
         {"default/svx/wcs.win.yml.orig", "disk/t/tarvi-services-config.yml"},
         "default",
         {"disk"},
         {"default"},
         false},
        {"a default directory without configuration files means every partition is searched",
         {"default/readme.txt", "disk1/a/tarvi-services-config.yml",
          "disk2/deep/er/b/svx/wcs.nix.yml"},
         "default",
         {"disk1", "disk2"},
         {"disk1/a", "disk2/deep/er/b"},
         true},
        {"a missing default directory means every partition is searched",
         {"disk/t/tarvi-services-config.yml"},
         "missing",
         {"disk"},
         {"disk/t"},
         true},
        {"overlapping partitions give duplicates",
         {"root/home/t/tarvi-services-config.yml"},
         "missing",
         {"root", "root/home"},
         {"root/home/t", "root/home/t"},
         true},
        {"installations at different depths, depth first",
         {"root/a/tarvi-services-config.yml", "root/b/c/d/e/svx/wcs.nix.yml",
          "root/a/nested/tarvi-services-config.yml"},
         "missing",
         {"root"},
         {},
         true},
        {"nothing anywhere", {"root/x/"}, "missing", {"root"}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory tmp;
        makeTree(tmp.path(), c.tree);
        Paths mounts;
        for (const std::string& m : c.mounts) {
            mounts.push_back(tmp.path() + "/" + m);
        }
        auto disks = std::make_shared<FixtureDisks>(mounts);
        WithDefaultDir<Peer> collector(tmp.path() + "/" + c.defaultDir, disks);
        Paths found = collector._findTarviDirsAutomatically();
        for (std::string& f : found) {
            f = f.substr(tmp.path().size() + 1);
        }
        // The expected list of this case is left empty because the order depends on how root lists
        // a and b, so it is checked here instead.
        if (c.name.starts_with("installations at different depths")) {
            // Depth first follows the listing order of root: a before b, or b before a.
            const Paths ab = {"root/a", "root/b/c/d/e"};
            const Paths ba = {"root/b/c/d/e", "root/a"};
            const Paths rootOrder = FileSystem().listdir(tmp.path() + "/root");
            EXPECT_EQ(found, rootOrder.front() == "a" ? ab : ba);
        } else {
            EXPECT_EQ(found, c.expected);
        }
        // asked counts calls on FixtureDisks, so this shows whether the search moved past the
        // default directory.
        EXPECT_EQ(disks->asked > 0, c.disksAsked);
    }
}

// With no mounts to fall back to, a default path naming a regular file must surface the
// filesystem_error instead of an empty result.
TEST(TarviCollector, DefaultPathNamingARegularFileFailsDiscovery) {
    TempDirectory tmp;
    makeTree(tmp.path(), {"default"});
    WithDefaultDir<Peer> collector(tmp.path() + "/default",
                                   std::make_shared<FixtureDisks>(Paths{}));
    EXPECT_THROW(collector._findTarviDirsAutomatically(), fs::filesystem_error);
}

// ---- Collectible files

TEST(TarviCollector, CollectiblePatternsOnFullPaths) {
    struct Case {
        std::string path;
        bool taken;
    };
    // The cases show the rules. Suffixes are anchored and case-sensitive, so .YML, .bak and .map
    // fail. version.txt matches as a suffix, so productversion.txt is taken. lumio.js and
    // lumiodeck.js match only as whole names after a slash, a backslash or at the start. Any
    // node_modules anywhere in the path, even inside a longer name, rejects the file.
    const std::vector<Case> cases = {
        {"/srv/t/web.config", true},
        {"/srv/t/conf/settings.yml", true},
        {"/srv/t/app.properties", true},
        {"/srv/t/version.txt", true},
        {"/srv/t/productversion.txt", true},
        {"/srv/t/client/lumio.js", true},
        {"/srv/t/lumiodeck.js", true},
        {"C:\\Tarvi\\client\\lumio.js", true},
        {"C:\\Tarvi\\lumiodeck.js", true},
        {"C:\\Tarvi\\web.config", true},
        {"lumio.js", true},
        {"/srv/t/conf.YML", false},
        {"/srv/t/VERSION.TXT", false},
        {"/srv/t/lumio.js.map", false},
        {"/srv/t/lumio.json", false},
        {"/srv/t/mylumio.js", false},
        {"/srv/t/mylumiodeck.js", false},
        {"/srv/t/settings.yml.bak", false},
        {"/srv/t/settings.yaml", false},
        {"/srv/t/node_modules/x.yml", false},
        {"/srv/t/old_node_modules_copy/a.yml", false},
        {"/home/node_modules/t/web.config", false},
        {"/srv/t/client/node_modules", false},
        {"/srv/t/readme.txt", false},
    };
    Peer collector("/s");
    const std::vector<Regex> patterns = collector._createCollectiblePatterns();
    // Pattern 0 selects the wanted names and pattern 1 rejects any path containing node_modules.
    ASSERT_EQ(patterns.size(), 2u);
    EXPECT_EQ(patterns[0].pattern(), ".*\\.yml$|.*\\.config$|.*\\.properties$|.*version\\.txt$|"
                                     "(.*[\\\\/])?lumio\\.js$|(.*[\\\\/])?lumiodeck\\.js$");
    EXPECT_EQ(patterns[1].pattern(), "^((?!node_modules).)*$");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A path is taken only when every pattern matches: node_modules paths pass pattern 0 but
        // fail pattern 1.
        EXPECT_EQ(collector._matchAgainstAllPatterns(c.path, patterns), c.taken);
    }
}

TEST(TarviCollector, CollectiblesOfARealTree) {
    TempDirectory tmp;
    const std::string inst = tmp.path() + "/inst";
    makeTree(inst, {"web.config", "settings.yml", "app.properties", "version.txt",
                    "productversion.txt", "client/lumio.js", "client/lumiodeck.js", "conf.YML",
                    "VERSION.TXT", "client/lumio.js.map", "lumio.json", "mylumio.js",
                    "node_modules/pkg/x.yml", "old_node_modules_copy/a.yml", "elsewhere/b.yml"});
    // A dangling link with a collectible name is still collected by its name.
    fs::create_symlink("missing-target.yml", inst + "/a.yml");
    // A link to a directory outside the installation is not descended into: elsewhere/c.yml,
    // reachable through it, is not expected.
    fs::create_symlink(tmp.path() + "/elsewhere", inst + "/linked");
    makeTree(tmp.path(), {"elsewhere/c.yml"});

    const Paths found = Peer("/s")._collectInstallCollectibles(inst);
    const std::set<std::string> expected = {
        inst + "/web.config",          inst + "/settings.yml",
        inst + "/app.properties",      inst + "/version.txt",
        inst + "/productversion.txt",  inst + "/client/lumio.js",
        inst + "/client/lumiodeck.js", inst + "/a.yml",
        inst + "/elsewhere/b.yml",
    };
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected);
    // Equal sizes prove that no file is reported twice.
    EXPECT_EQ(found.size(), expected.size());
    // A directory's own files come before the files of its subdirectories.
    const auto position = [&](const std::string& p) {
        return std::find(found.begin(), found.end(), p) - found.begin();
    };
    EXPECT_LT(position(inst + "/web.config"), position(inst + "/client/lumio.js"));
    EXPECT_LT(position(inst + "/a.yml"), position(inst + "/elsewhere/b.yml"));
}

TEST(TarviCollector, NoCollectiblesBelowADirectoryNamedLikeNodeModules) {
    TempDirectory tmp;
    // The parent directory's name contains node_modules, so pattern 1 rejects every full path
    // below it.
    const std::string inst = tmp.path() + "/my_node_modules_backup/inst";
    makeTree(inst, {"web.config", "settings.yml"});
    EXPECT_TRUE(Peer("/s")._collectInstallCollectibles(inst).empty());
    // A directory that does not exist gives an empty result, not an exception.
    EXPECT_TRUE(Peer("/s")._collectInstallCollectibles(tmp.path() + "/missing").empty());
}

// ---- Log directories

TEST(TarviCollector, ConfigurationTypes) {
    struct Case {
        std::string path;
        std::optional<ConfigType> type;
    };
    // The cases show the rules. The exact file name tarvi-services-config.yml gives the tarvi
    // type. A name containing wcs, then nix or win, then yml gives svx, and the dots match any
    // character, as wcs_win_yml shows. Case matters and a .bak suffix spoils the tarvi name. Only
    // the last path component decides, so a directory named wcs.nix.yml does not matter.
    const std::vector<Case> cases = {
        {"/t/tarvi-services-config.yml", ConfigType::tarvi},
        {"/t/svx/wcs.nix.yml", ConfigType::svx},
        {"/t/svx/wcs.win.yml", ConfigType::svx},
        {"/t/svx/old-wcs.nix.yml.bak", ConfigType::svx},
        {"/t/svx/wcs_win_yml", ConfigType::svx},
        {"/t/svx/wcs.mac.yml", std::nullopt},
        {"/t/svx/WCS.nix.yml", std::nullopt},
        {"/t/tarvi-services-config.yml.bak", std::nullopt},
        {"/t/wcs.nix.yml/tarvi-services-config.yml", ConfigType::tarvi},
    };
    Peer collector("/s");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(collector._whichConfig(c.path), c.type);
    }
    // For an "nt" file system, both backslashes and slashes separate the path components.
    Peer windows("/s", std::make_shared<FileSystem>("nt"));
    EXPECT_EQ(windows._whichConfig("C:\\Tarvi\\svx\\wcs.win.yml"), ConfigType::svx);
    EXPECT_EQ(windows._whichConfig("C:\\Tarvi/tarvi-services-config.yml"), ConfigType::tarvi);
}

TEST(TarviCollector, SettingsFromYaml) {
    struct Case {
        std::string document;
        std::optional<std::string> setting;
    };
    // The cases show the rules. A scalar comes back in its resolved string form: 0x1F gives "31",
    // 1_000 gives "1000" and 2.50 gives "2.5", while a date stays as written. Null, missing,
    // tag-only, boolean, sequence and mapping values give nothing. The dotted key is matched
    // literally, so a nested logging/directory does not count. A repeated key gives its last
    // value.
    const std::vector<Case> cases = {
        {"logging.directory: /var/log/tarvi\n", "/var/log/tarvi"},
        {"logging.directory: ''\n", ""},
        {"logging.directory: \"123\"\n", "123"},
        {"logging.directory: 0x1F\n", "31"},
        {"logging.directory: 1_000\n", "1000"},
        {"logging.directory: 2.50\n", "2.5"},
        {"logging.directory: 2024-01-31\n", "2024-01-31"},
        {"logging.directory: ~\n", std::nullopt},
        {"logging.directory:\n", std::nullopt},
        {"logging.directory: !\n", std::nullopt},
        {"logging.directory: !!str\n", ""},
        {"logging.directory: yes\n", std::nullopt},
        {"logging.directory: [a, b]\n", std::nullopt},
        {"logging.directory: {a: b}\n", std::nullopt},
        {"logging:\n  directory: /var/log/tarvi\n", std::nullopt},
        {"other: x\n", std::nullopt},
        {"logging.directory: /a\nlogging.directory: /b\n", "/b"},
        // No top-level mapping: no keys, so no setting.
        {"", std::nullopt},
        {"# only a comment\n", std::nullopt},
        {"- a\n- b\n", std::nullopt},
        {"just text\n", std::nullopt},
    };
    TempDirectory tmp;
    const std::string path = tmp.path() + "/tarvi-services-config.yml";
    Peer collector("/s");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        test::writeFile(path, c.document);
        EXPECT_EQ(collector._extractFromYAML(path, "logging.directory"), c.setting);
        // After every call the reader must have forgotten the file and closed it, whatever the
        // outcome.
        EXPECT_FALSE(collector.yamlreader->ymlFilePath.has_value());
        EXPECT_FALSE(collector.yamlreader->isOpen());
    }
}

TEST(TarviCollector, UnreadableYamlNamesTheFile) {
    struct Case {
        std::string document;
        std::string message;
    };
    TempDirectory tmp;
    const std::string path = tmp.path() + "/tarvi-services-config.yml";
    const std::string unreadable = "File \"" + path +
                                   "\" couldn't be read!\nPlease ensure that the file has no "
                                   "syntax errors and try again.";
    // An unclosed flow sequence, a second document, a language-specific tag and bytes that are not
    // valid text all end in the same message naming the file.
    const std::vector<Case> cases = {
        {"logging.directory: [unclosed\n", unreadable},
        {"logging.directory: /a\n---\nlogging.directory: /b\n", unreadable},
        {"logging.directory: !!python/object:os.system {}\n", unreadable},
        {"logging.directory: caf\xe9\n", unreadable},
    };
    Peer collector("/s");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        test::writeFile(path, c.document);
        try {
            collector._extractFromYAML(path, "logging.directory");
            FAIL() << "read";
        } catch (const YamlReaderError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        // The reader is closed even when reading fails.
        EXPECT_FALSE(collector.yamlreader->isOpen());
    }
}

TEST(TarviCollector, OnlyRegularFilesAreReadAsConfiguration) {
    TempDirectory tmp;
    // Both names classify as svx configurations, so only the regular-file check keeps them from
    // being read.
    const std::string fifo = tmp.path() + "/old-wcs.nix.yml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string device = tmp.path() + "/wcs.nix.yml.zero";
    // A link to /dev/zero would give endless input if it were opened and read.
    fs::create_symlink("/dev/zero", device);
    Peer collector("/s");
    for (const std::string& path : {fifo, device}) {
        SCOPED_TRACE(path);
        // Neither waits for a writer nor reads without end: refused before opening.
        try {
            collector._extractFromYAML(path, "logs.path");
            FAIL() << "read";
        } catch (const fs::filesystem_error& e) {
            // The error names the refused path, so the user can tell which configuration file was
            // skipped.
            EXPECT_EQ(e.path1(), path);
            EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos);
        }
        EXPECT_FALSE(collector.yamlreader->isOpen());
    }
}

TEST(TarviCollector, FoldingOfLogDirectories) {
    struct Case {
        std::string osname;
        Paths dirs;
        Paths expected;
    };
    // The cases show the rules. A directory nested under its neighbour folds into the neighbour,
    // in either order. Adjacent repeats collapse, but /x/a, /x/b, /x/a keeps all three. A trailing
    // separator on the outer path stops the nesting match, and relative paths fold the same way.
    // "nt" splits on backslashes, and different drives never fold.
    const std::vector<Case> cases = {
        {"posix", {}, {}},
        {"posix", {"/var/log/t", "/var/log/t/svx"}, {"/var/log/t"}},
        {"posix", {"/var/log/t/svx", "/var/log/t"}, {"/var/log/t"}},
        {"posix", {"/var/log/a", "/srv/logs"}, {"/var/log/a", "/srv/logs"}},
        {"posix", {"/x/logs", "/x/logs"}, {"/x/logs"}},
        {"posix", {"/x/logs/", "/x/logs/sub"}, {"/x/logs/", "/x/logs/sub"}},
        {"posix", {"/x/a", "/x/b", "/x/a"}, {"/x/a", "/x/b", "/x/a"}},
        {"posix", {"/x/logs", "rel/logs"}, {"/x/logs", "rel/logs"}},
        {"posix", {"logs", "logs/svx"}, {"logs"}},
        {"nt", {"C:\\t\\logs", "C:\\t\\logs\\svx"}, {"C:\\t\\logs"}},
        {"nt", {"C:\\t\\logs", "D:\\logs"}, {"C:\\t\\logs", "D:\\logs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.osname + ": " + ::testing::PrintToString(c.dirs));
        Peer collector("/s", std::make_shared<FileSystem>(c.osname));
        EXPECT_EQ(collector._parseParentLogdir(c.dirs), c.expected);
    }
}

TEST(TarviCollector, DefaultLogDirectory) {
    TempDirectory tmp;
    makeTree(tmp.path(), {"with/logs/", "without/"});
    Captured out;
    Peer collector("/s", nullptr, nullptr, out.io);
    Paths dirs = {"/before"};
    // The trailing slash does not double: "with/" gives "with/logs".
    collector._appendDefaultLogDirectory(tmp.path() + "/with/", dirs);
    EXPECT_EQ(dirs, (Paths{"/before", tmp.path() + "/with/logs"}));
    // The default location is announced on the output channel before it is used.
    EXPECT_EQ(out.lines, Paths{"output: Using default location: \"logs\""});
    try {
        collector._appendDefaultLogDirectory(tmp.path() + "/without", dirs);
        FAIL() << "appended";
    } catch (const YamlReaderError& e) {
        EXPECT_EQ(e.what(), "Error!\nDefault log directory \"" + tmp.path() +
                                "/without/logs\" does not exist!");
    }
    // A missing default leaves the list unchanged: the error is raised before anything is
    // appended.
    EXPECT_EQ(dirs.size(), 2u);
}

TEST(TarviCollector, BaseFormGivesTheSettingUnresolved) {
    TempDirectory tmp;
    // An svx file is read for logs.path, not logging.directory, so the second key in this file is
    // ignored.
    test::writeFile(tmp.path() + "/svx/wcs.nix.yml", "logs.path: ../logs\nlogging.directory: x\n");
    test::writeFile(tmp.path() + "/other.yml", "logs.path: /x\n");
    Peer collector("/s");
    // The value is returned as written; a relative "../logs" is not resolved against the file.
    EXPECT_EQ(collector._findLoggingDirectory(tmp.path() + "/svx/wcs.nix.yml"), "../logs");
    // A file of no type is not even opened.
    EXPECT_EQ(collector._findLoggingDirectory(tmp.path() + "/missing-other.yml"), std::nullopt);
    // other.yml has no configuration type, so its logs.path is never read.
    EXPECT_EQ(collector._findLoggingDirectory(tmp.path() + "/other.yml"), std::nullopt);
}

} // namespace
