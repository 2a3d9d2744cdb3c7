/*
 * Tests the local installation collector for POSIX and Windows hosts through a peer wrapper that
 * exposes its internal steps. Each test builds installation directories under a temporary
 * directory and runs either the log-directory resolution or the full collect call. It then
 * compares the returned items, and the lines the collector sent to its IOManager output callback,
 * against expected values. Table-driven tests create a fresh root directory, sink and collector
 * for each case, so no case sees another's files or messages. The failure tests also require the
 * collector's data to stay empty after any exception.
 */
#include "tarvimedic/install/tarvicollectorlocal.hpp"

#include "support/files.hpp"
#include "support/fixturedisks.hpp"
#include "support/tarvicollectorpeer.hpp"
#include "support/unprivileged.hpp"
#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace tarvimedic;
using test::FixtureDisks;
namespace fs = std::filesystem;
using Paths = std::vector<std::string>;
using NixPeer = test::TarviCollectorPeer<TarviCollectorNix>;
using WinPeer = test::TarviCollectorPeer<TarviCollectorWin>;

// The POSIX collector with a fixture directory as its default installation directory.
class FixtureNix : public NixPeer {
public:
    // The second argument is the file-system facade, here a FixtureDisks built from the given
    // mount paths; AutomaticSearch shows these are the places searched when the default directory
    // holds no installation. The third argument, the YAML reader, is left null.
    FixtureNix(std::string defaultDir, Paths mounts, std::shared_ptr<IOManager> io)
        : NixPeer("/scratch", std::make_shared<FixtureDisks>(std::move(mounts)), nullptr,
                  std::move(io))
        , defaultDir(std::move(defaultDir)) {}
    // Replaces the kind's built-in default installation directory. Automatic search can then be
    // pointed at a fixture installation, or at a missing path to force the partition search.
    std::string _getDefaultTarviDir() override { return defaultDir; }
    std::string defaultDir;
};

// Records every string the collector sends through io->output, in order. The lambda captures this,
// so a Captured must stay where it was built; a copy would share the same IOManager, whose
// callback still writes into the original's lines.
struct Captured {
    std::shared_ptr<IOManager> io = std::make_shared<IOManager>();
    Paths lines;
    Captured() {
        io->output = [this](const std::string& m) { lines.push_back(m); };
    }
};

// Returns the value of the first item whose key matches. A missing key records a non-fatal failure
// and returns an empty list, so the calling test goes on and reports its own mismatches too.
Paths listAt(const CollectedItems& items, const std::string& key) {
    for (const auto& [path, value] : items) {
        if (path == key) {
            return value.get<Paths>();
        }
    }
    ADD_FAILURE() << "no item " << key;
    return {};
}

// Keys in the order the items hold them, so comparing against a list checks both presence and
// order.
Paths keys(const CollectedItems& items) {
    Paths k;
    for (const auto& item : items) {
        k.push_back(item.first);
    }
    return k;
}

// An installation with a services configuration and a redirection in svx.
void makeInstallation(const std::string& dir, const std::string& servicesYaml,
                      const std::string& svxYaml) {
    // The services file alone makes a directory count as an installation: in
    // FailuresLeaveDataEmpty, a directory holding only that file fails on its log directory, not
    // as a non-installation. These three files are the three collectibles counted per
    // installation.
    test::writeFile(dir + "/tarvi-services-config.yml", servicesYaml);
    test::writeFile(dir + "/svx/wcs.nix.yml", svxYaml);
    test::writeFile(dir + "/version.txt", "2.3\n");
    // The default log location, used when a configuration file gives no valid redirection; without
    // it, resolution throws.
    fs::create_directories(dir + "/logs");
}

// Each test gets its own temporary directory and output sink; at() builds paths inside that
// directory.
class LocalCollector : public ::testing::Test {
protected:
    TempDirectory tmp;
    Captured out;
    std::string at(const std::string& rel) const { return tmp.path() + "/" + rel; }
    // Returns a new collector on each call, with no facade or reader, writing its messages into
    // out.
    NixPeer collector() { return NixPeer("/scratch", nullptr, nullptr, out.io); }
};

// ---- Log directories of one installation

TEST_F(LocalCollector, LogDirectoriesOfOneInstallation) {
    // In services, svx, extra and expected, "{root}" stands for the case's own temporary root; the
    // installation itself is always root/inst.
    struct Case {
        std::string name;
        std::string services; // the services configuration's text
        std::string svx;      // svx/wcs.nix.yml's text; empty: no such file
        Paths extra;          // further directories (ending in "/") or files to create
        bool withLogs;        // whether the default "logs" directory exists
        Paths expected;       // relative to the installation
        Paths messages;       // with "{cfg}" and "{svx}" for the two files' paths
    };
    const std::vector<Case> cases = {
        {"an absolute redirection that exists",
         "logging.directory: {root}/var/log/t\n",
         "",
         {"var/log/t/"},
         true,
         {"{root}/var/log/t"},
         {}},
        {"a nested mapping is no setting",
         "logging:\n  directory: {root}/var/log/t\n",
         "",
         {"var/log/t/"},
         true,
         {"inst/logs"},
         {"No valid log redirections found in config file \"{cfg}\"!",
          "Using default location: \"logs\""}},
        {"../logs from svx is normalised",
         "other: 1\n",
         "logs.path: ../logs\n",
         {},
         true,
         {"inst/logs"},
         {"No valid log redirections found in config file \"{cfg}\"!",
          "Using default location: \"logs\""}},
        {"an empty text is the configuration file's own directory",
         "logging.directory: ''\n",
         "",
         {},
         true,
         {"inst"},
         {}},
        {"a null, true or list value is no setting",
         "logging.directory: [a]\n",
         "logs.path: true\n",
         {},
         true,
         {"inst/logs"},
         {"No valid log redirections found in config file \"{cfg}\"!",
          "Using default location: \"logs\"",
          "No valid log redirections found in config file \"{svx}\"!",
          "Using default location: \"logs\""}},
        {"a setting naming a regular file is taken",
         "logging.directory: app.log\n",
         "",
         {"inst/app.log"},
         true,
         {"inst/app.log"},
         {}},
        {"a setting naming nothing that exists falls back",
         "logging.directory: gone\n",
         "",
         {},
         true,
         {"inst/logs"},
         {"No valid log redirections found in config file \"{cfg}\"!",
          "Using default location: \"logs\""}},
        {"two files without settings: the messages twice, one entry",
         "other: 1\n",
         "logs.path: ~\n",
         {},
         true,
         {"inst/logs"},
         {"No valid log redirections found in config file \"{cfg}\"!",
          "Using default location: \"logs\"",
          "No valid log redirections found in config file \"{svx}\"!",
          "Using default location: \"logs\""}},
        {"nested log directories fold into the outer one",
         "logging.directory: {root}/var/log/t\n",
         "logs.path: {root}/var/log/t/svx\n",
         {"var/log/t/svx/"},
         true,
         {"{root}/var/log/t"},
         {}},
        {"unrelated log directories stay in file order",
         "logging.directory: {root}/var/log/a\n",
         "logs.path: {root}/srv/logs\n",
         {"var/log/a/", "srv/logs/"},
         true,
         {"{root}/var/log/a", "{root}/srv/logs"},
         {}},
        {"a trailing separator is normalised away before folding",
         "logging.directory: {root}/x/logs/\n",
         "logs.path: {root}/x/logs/sub\n",
         {"x/logs/sub/"},
         true,
         {"{root}/x/logs"},
         {}},
    };
    // A new root, sink and collector per case keep files and messages from leaking between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory root;
        // Replaces every "{root}" (six characters) with the root path, searching again from the
        // start after each replacement.
        const auto fill = [&](std::string text) {
            for (auto at = text.find("{root}"); at != std::string::npos; at = text.find("{root}"))
                text.replace(at, 6, root.path());
            return text;
        };
        // The services file is always written; the svx file only when its text is non-empty.
        // configs therefore holds one or two paths, services first, which is the order the
        // resolver reads them in.
        const std::string inst = root.path() + "/inst";
        test::writeFile(inst + "/tarvi-services-config.yml", fill(c.services));
        Paths configs = {inst + "/tarvi-services-config.yml"};
        if (!c.svx.empty()) {
            test::writeFile(inst + "/svx/wcs.nix.yml", fill(c.svx));
            configs.push_back(inst + "/svx/wcs.nix.yml");
        }
        if (c.withLogs) {
            fs::create_directories(inst + "/logs");
        }
        // Extra entries are relative to root, not to inst: "var/log/t/" creates the directory
        // root/var/log/t, while "inst/app.log" creates an empty regular file.
        for (const std::string& e : c.extra) {
            if (e.ends_with("/")) {
                fs::create_directories(root.path() + "/" + e);
            } else {
                test::writeFile(root.path() + "/" + e, "");
            }
        }
        Captured captured;
        NixPeer nix("/scratch", nullptr, nullptr, captured.io);
        const Paths found = nix._findLoggingDirectories(inst, configs);
        Paths expected;
        // Entries starting with "{root}" become absolute after filling; the rest are relative to
        // root, so "inst/logs" becomes root/inst/logs.
        for (const std::string& e : c.expected) {
            expected.push_back(e.starts_with("{root}") ? fill(e) : root.path() + "/" + e);
        }
        EXPECT_EQ(found, expected);
        Paths messages;
        // "{cfg}" becomes the services file and "{svx}" the last configuration path; only the
        // first occurrence in each message is replaced.
        for (std::string m : c.messages) {
            if (const auto p = m.find("{cfg}"); p != std::string::npos) {
                m.replace(p, 5, configs[0]);
            }
            if (const auto p = m.find("{svx}"); p != std::string::npos) {
                m.replace(p, 5, configs.back());
            }
            messages.push_back(m);
        }
        EXPECT_EQ(captured.lines, messages);
    }
}

// With no redirection and no logs directory, the "No valid log redirections" line is still sent
// before the throw, but the "Using default location" line is not. The thrown YamlReaderError names
// the missing default directory.
TEST_F(LocalCollector, NoSettingAndNoDefaultDirectoryEndsTheResolution) {
    const std::string inst = at("inst");
    test::writeFile(inst + "/tarvi-services-config.yml", "other: 1\n");
    auto nix = collector();
    try {
        nix._findLoggingDirectories(inst, {inst + "/tarvi-services-config.yml"});
        FAIL() << "resolved";
    } catch (const YamlReaderError& e) {
        EXPECT_EQ(e.what(), "Error!\nDefault log directory \"" + inst + "/logs\" does not exist!");
    }
    EXPECT_EQ(out.lines, Paths{"No valid log redirections found in config file \"" + inst +
                               "/tarvi-services-config.yml\"!"});
}

// With no configuration files there is nothing to fall back from, so neither a directory nor a
// message comes out.
TEST_F(LocalCollector, NoConfigurationFilesNoLogDirectories) {
    EXPECT_TRUE(collector()._findLoggingDirectories(at("inst"), {}).empty());
    EXPECT_TRUE(out.lines.empty());
}

// ---- collect

TEST_F(LocalCollector, CollectsTwoInstallationsDirectoryByDirectory) {
    // a redirects through its services file to a-logs, and its svx "../logs" resolves to a/logs.
    // b's services file has no setting, so it falls back to b/logs, while its svx points at
    // b-logs. The expected log list keeps this per-file order within each installation.
    makeInstallation(at("a"), "logging.directory: " + at("a-logs") + "\n", "logs.path: ../logs\n");
    makeInstallation(at("b"), "x: 1\n", "logs.path: " + at("b-logs") + "\n");
    fs::create_directories(at("a-logs"));
    fs::create_directories(at("b-logs/svx"));
    auto nix = collector();
    const CollectedItems items = nix.collect(Paths{at("a"), at("b")}, false);
    EXPECT_EQ(keys(items), (Paths{"files/collectibles", "files/config", "files/logs"}));
    // collect both returns the items and stores them in data.
    EXPECT_EQ(items, nix.data);
    const auto collectibles = listAt(items, "files/collectibles");
    // The collectibles of a come before those of b.
    ASSERT_FALSE(collectibles.empty());
    // firstB is the first collectible under b/. Everything before it must lie under a/ and
    // everything from it on under b/, so a's collectibles form one block ahead of b's.
    const auto firstB = std::find_if(collectibles.begin(), collectibles.end(),
                                     [&](const std::string& p) { return p.starts_with(at("b/")); });
    EXPECT_TRUE(std::all_of(collectibles.begin(), firstB,
                            [&](const std::string& p) { return p.starts_with(at("a/")); }));
    EXPECT_TRUE(std::all_of(firstB, collectibles.end(),
                            [&](const std::string& p) { return p.starts_with(at("b/")); }));
    EXPECT_EQ(collectibles.size(), 6u); // two .yml files and version.txt each
    EXPECT_EQ(listAt(items, "files/config"),
              (Paths{at("a/tarvi-services-config.yml"), at("a/svx/wcs.nix.yml"),
                     at("b/tarvi-services-config.yml"), at("b/svx/wcs.nix.yml")}));
    // Folded per directory, never across: b's default "logs" and b-logs both stay.
    EXPECT_EQ(listAt(items, "files/logs"),
              (Paths{at("a-logs"), at("a/logs"), at("b/logs"), at("b-logs")}));
}

// Giving one directory twice is not deduplicated: every list must be the same sequence repeated,
// so its first half equals its second half.
TEST_F(LocalCollector, SameDirectoryTwiceGivesEverythingTwice) {
    makeInstallation(at("a"), "x: 1\n", "logs.path: ../logs\n");
    auto nix = collector();
    const CollectedItems items = nix.collect(Paths{at("a"), at("a")}, false);
    for (const char* key : {"files/collectibles", "files/config", "files/logs"}) {
        SCOPED_TRACE(key);
        const Paths list = listAt(items, key);
        // Checked before splitting, so an odd length stops the case instead of comparing uneven
        // halves.
        ASSERT_EQ(list.size() % 2, 0u);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(Paths(list.begin(), list.begin() + list.size() / 2),
                  Paths(list.begin() + list.size() / 2, list.end()));
    }
    // Folding does not merge entries across repeats of the list, so a/logs appears twice.
    EXPECT_EQ(listAt(items, "files/logs"), (Paths{at("a/logs"), at("a/logs")}));
}

// A collector and its YAML reader serve run after run: a second call gives the same items as
// the first (not the first call's items twice), also after a call that failed on a broken file.
TEST_F(LocalCollector, ACollectorServesCallAfterCallWithItsReader) {
    makeInstallation(at("a"), "logging.directory: " + at("a-logs") + "\n", "logs.path: ../logs\n");
    fs::create_directories(at("a-logs"));
    test::writeFile(at("broken/tarvi-services-config.yml"), "a: [1\n");
    fs::create_directories(at("broken/logs"));
    // The same reader serves all three calls. The final checks require that, after the run, the
    // reader holds no file path and no open file.
    const auto reader = std::make_shared<YamlReader>();
    TarviCollectorNix nix("/scratch", nullptr, reader, out.io);

    const CollectedItems first = nix.collect(Paths{at("a")}, false);
    // "a: [1" leaves the flow sequence unclosed, so reading this file fails.
    EXPECT_THROW(nix.collect(Paths{at("broken")}, false), YamlReaderError);
    const CollectedItems second = nix.collect(Paths{at("a")}, false);

    EXPECT_EQ(keys(first), (Paths{"files/collectibles", "files/config", "files/logs"}));
    EXPECT_EQ(second, first);
    EXPECT_EQ(nix.data, first);
    EXPECT_EQ(listAt(second, "files/logs"), (Paths{at("a-logs"), at("a/logs")}));
    EXPECT_FALSE(reader->ymlFilePath.has_value());
    EXPECT_FALSE(reader->isOpen());
}

// Each case uses a fresh collector. The outcome joins the exception kind with its message, so one
// comparison checks both.
TEST_F(LocalCollector, FailuresLeaveDataEmpty) {
    makeInstallation(at("inst"), "x: 1\n", "logs.path: ../logs\n");
    fs::create_directories(at("notinst"));
    test::writeFile(at("plainfile"), "");
    test::writeFile(at("broken/tarvi-services-config.yml"), "a: [1\n");
    fs::create_directories(at("broken/logs"));
    test::writeFile(at("nologs/tarvi-services-config.yml"), "a: 1\n");
    struct Case {
        std::string name;
        // Locations accepts both std::nullopt and a list, so an absent list and an empty one are
        // tested separately.
        Locations dirs;
        std::string expected;
    };
    const std::string notInstallation =
        "BadInputError: One or more paths is not a Tarvion installation directory!";
    // A non-installation fails whether it comes first or last in the list, and in every case data
    // stays empty: collect stores nothing when any directory fails.
    const std::vector<Case> cases = {
        {"no directories", std::nullopt, "BadInputError: No Tarvion directories were specified!"},
        {"an empty list", Paths{}, "BadInputError: No Tarvion directories were specified!"},
        {"installation, then not", Paths{at("inst"), at("notinst")}, notInstallation},
        {"not, then installation", Paths{at("notinst"), at("inst")}, notInstallation},
        {"a missing directory", Paths{at("missing")}, notInstallation},
        {"a regular file", Paths{at("plainfile")}, "filesystem_error: Not a directory"},
        {"an unparsable configuration", Paths{at("inst"), at("broken")},
         "YamlReaderError: File \"" + at("broken/tarvi-services-config.yml") +
             "\" couldn't be read!\nPlease ensure that the file has no syntax errors and try "
             "again."},
        {"no default log directory", Paths{at("nologs")},
         "YamlReaderError: Error!\nDefault log directory \"" + at("nologs/logs") +
             "\" does not exist!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto nix = collector();
        std::string outcome = "collected";
        try {
            nix.collect(c.dirs, false);
        } catch (const BadInputError& e) {
            outcome = std::string("BadInputError: ") + e.what();
        } catch (const YamlReaderError& e) {
            outcome = std::string("YamlReaderError: ") + e.what();
        } catch (const fs::filesystem_error& e) {
            // The comparison uses the system error code's text, not the exception's full message,
            // which would embed the path.
            outcome = "filesystem_error: " + e.code().message();
        }
        EXPECT_EQ(outcome, c.expected);
        EXPECT_TRUE(nix.data.empty());
    }
}

// openUpForOthers opens the temporary tree to other users. locked then loses all permission bits,
// and lockedconfig's svx file becomes unreadable. The collect call runs through runUnprivileged,
// because permission bits do not stop a superuser.
TEST_F(LocalCollector, PermissionFailures) {
    makeInstallation(at("locked"), "x: 1\n", "logs.path: ../logs\n");
    makeInstallation(at("lockedconfig"), "x: 1\n", "logs.path: ../logs\n");
    test::openUpForOthers(tmp.path());
    fs::permissions(at("locked"), fs::perms::none);
    fs::permissions(at("lockedconfig/svx/wcs.nix.yml"), fs::perms::none);
    struct Case {
        std::string dir;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // A refused listing is a directory without configuration files.
        {at("locked"), "One or more paths is not a Tarvion installation directory!"},
        {at("lockedconfig"), "Permission error was encountered upon attempt to read directory at " +
                                 at("lockedconfig")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        // Only BadInputError is caught here; any other exception leaves the lambda.
        const std::string outcome = test::runUnprivileged([&]() -> std::string {
            auto nix = NixPeer("/scratch", nullptr, nullptr, out.io);
            try {
                nix.collect(Paths{c.dir}, false);
                return "collected";
            } catch (const BadInputError& e) {
                // A failed call that still filled data adds " (data filled)", so the comparison
                // with the expected message fails.
                return std::string(e.what()) + (nix.data.empty() ? "" : " (data filled)");
            }
        });
        EXPECT_EQ(outcome, c.expected);
    }
}

// Paths in the items stay relative to the working directory, as given. "inst" yields
// "inst/svx/wcs.nix.yml", and "../inst-logs" in inst's services file comes out as "inst-logs". The
// svx "~" is a null value and falls back to inst/logs.
TEST_F(LocalCollector, RelativeInstallationDirectory) {
    makeInstallation(at("rel/inst"), "logging.directory: ../inst-logs\n", "logs.path: ~\n");
    fs::create_directories(at("rel/inst-logs"));
    // The working directory is restored however the test ends.
    struct Chdir {
        // saved is initialised before the constructor body changes directory. The destructor then
        // restores it even when an assertion returns early or an exception leaves the test.
        fs::path saved = fs::current_path();
        explicit Chdir(const std::string& to) { fs::current_path(to); }
        ~Chdir() { fs::current_path(saved); }
    } chdir(at("rel"));
    // Created after the directory change, so every relative path below resolves inside rel.
    auto nix = collector();
    const CollectedItems items = nix.collect(Paths{"inst"}, false);
    EXPECT_EQ(listAt(items, "files/config"),
              (Paths{"inst/tarvi-services-config.yml", "inst/svx/wcs.nix.yml"}));
    EXPECT_EQ(listAt(items, "files/logs"), (Paths{"inst-logs", "inst/logs"}));
    const Paths collectibles = listAt(items, "files/collectibles");
    EXPECT_TRUE(std::all_of(collectibles.begin(), collectibles.end(),
                            [](const std::string& p) { return p.starts_with("inst/"); }));
    EXPECT_EQ(collectibles.size(), 3u);
}

// Three installations: one in the default place, one nested two levels deep on the fixture disk,
// and one named explicitly.
TEST_F(LocalCollector, AutomaticSearch) {
    makeInstallation(at("default"), "x: 1\n", "logs.path: ../logs\n");
    makeInstallation(at("disk/deep/t"), "x: 1\n", "logs.path: ../logs\n");
    makeInstallation(at("named"), "x: 1\n", "logs.path: ../logs\n");

    // The default directory holds an installation: exactly it, and the given list is ignored.
    FixtureNix withDefault(at("default"), {at("disk")}, out.io);
    // With the automatic flag set and an installation at the default directory, only that one is
    // collected. The named directory and the disk are both ignored.
    EXPECT_EQ(listAt(withDefault.collect(Paths{at("named")}, true), "files/config"),
              (Paths{at("default/tarvi-services-config.yml"), at("default/svx/wcs.nix.yml")}));

    // No default: the partitions are searched.
    FixtureNix searching(at("missing"), {at("disk")}, out.io);
    // The default is missing, so the disk mount is searched and the installation two levels below
    // it is found.
    EXPECT_EQ(
        listAt(searching.collect(std::nullopt, true), "files/config"),
        (Paths{at("disk/deep/t/tarvi-services-config.yml"), at("disk/deep/t/svx/wcs.nix.yml")}));

    // Nothing found: the operation is canceled and nothing collected.
    fs::create_directories(at("empty"));
    // Neither the default nor the only mount holds an installation, so collect must cancel rather
    // than fall back to the named directory.
    FixtureNix nothing(at("missing"), {at("empty")}, out.io);
    try {
        nothing.collect(Paths{at("named")}, true);
        FAIL() << "collected";
    } catch (const OperationCanceledException& e) {
        EXPECT_STREQ(e.what(), "No Tarvion directory was found on the system!");
    }
    EXPECT_TRUE(nothing.data.empty());
}

// ---- The concrete kinds

TEST(LocalCollectorKinds, WhoAnswersForWhichHostAndType) {
    // isItMeOn matches the host name and the type exactly: the POSIX kind answers only to "posix"
    // with "local", and the Windows kind only to "nt" with "local". "Local" fails on case, and
    // "java" matches neither kind.
    struct Case {
        std::string osname;
        std::string type;
        bool nix;
        bool win;
    };
    const std::vector<Case> cases = {
        {"posix", "local", true, false},   {"nt", "local", false, true},
        {"posix", "docker", false, false}, {"nt", "docker", false, false},
        {"java", "local", false, false},   {"posix", "Local", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.osname + " " + c.type);
        EXPECT_EQ(TarviCollectorNix::isItMeOn(c.osname, c.type), c.nix);
        EXPECT_EQ(TarviCollectorWin::isItMeOn(c.osname, c.type), c.win);
    }
    // This host is POSIX.
    EXPECT_TRUE(TarviCollectorNix::isItMe("local"));
    // isItMe uses the running host, which these tests expect to be POSIX, so only the POSIX kind
    // answers to "local".
    EXPECT_FALSE(TarviCollectorWin::isItMe("local"));
    // Even on the matching host, a type other than "local" is refused.
    EXPECT_FALSE(TarviCollectorNix::isItMe("docker"));
}

// The default directory depends on the collector kind alone: a Windows collector given a "posix"
// facade still returns its own default.
TEST(LocalCollectorKinds, DefaultDirectories) {
    EXPECT_EQ(NixPeer("/s")._getDefaultTarviDir(), "/usr/share/tarvi");
    EXPECT_EQ(WinPeer("/s")._getDefaultTarviDir(), "C:\\Tarvi");
    // The kind decides, not the facade's flavour.
    EXPECT_EQ(WinPeer("/s", std::make_shared<FileSystem>("posix"))._getDefaultTarviDir(),
              "C:\\Tarvi");
}

} // namespace
