#include "tarvimedic/install/dirsearch.hpp"

#include "support/files.hpp"
#include "support/installationlayouts.hpp"
#include "support/scopedenvironment.hpp"
#ifndef _WIN32
#include "support/unprivileged.hpp"
#endif
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using tarvimedic::searchInstallationDirs;
using tarvimedic::TempDirectory;
namespace fs = std::filesystem;

// Builds a tree under `root` from lines: "a/b/" a directory, "a/f" an empty file,
// "a/l@target" a symbolic link to target, "a/d/!" makes the directory a/d unreadable.
void buildTree(const std::string& root, const std::vector<std::string>& lines) {
    std::vector<std::string> locked;
    for (const std::string& line : lines) {
        const std::string path = root + "/" + line;
        if (const auto at = line.find('@'); at != std::string::npos) {
            const std::string link = root + "/" + line.substr(0, at);
            fs::create_directories(fs::path(link).parent_path());
            fs::create_symlink(line.substr(at + 1), link);
        } else if (line.ends_with("/!")) {
            locked.push_back(root + "/" + line.substr(0, line.size() - 2));
            fs::create_directories(locked.back());
        } else if (line.ends_with("/")) {
            fs::create_directories(path);
        } else {
            tarvimedic::test::writeFile(path, "");
        }
    }
#ifndef _WIN32
    tarvimedic::test::openUpForOthers(root);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_symlink() && entry.is_directory()) {
            fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec,
                            fs::perm_options::add);
        }
    }
#endif
    for (const std::string& dir : locked) {
        fs::permissions(dir, fs::perms::none);
    }
}

std::string joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& p : paths) {
        text += p + "\n";
    }
    return text;
}

// Runs the search without root's rights, so that unreadable directories are unreadable.
std::string searchUnprivileged(const std::string& start) {
#ifdef _WIN32
    return joined(searchInstallationDirs(start)); // no root to give up
#else
    return tarvimedic::test::runUnprivileged([&] { return joined(searchInstallationDirs(start)); });
#endif
}

// `path` with "/" for every separator: the search joins with the host's own, "\\" on Windows.
std::string withSlashes(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '\\', '/');
#endif
    return path;
}

struct Case {
    std::string name;
    std::vector<std::string> tree;
    std::string start;                 // relative to the root; empty: the root
    std::vector<std::string> expected; // relative to the root, sorted
};

TEST(DirSearch, FindsWhatTheRulesFind) {
    const std::vector<Case> cases = {
        {"installation by its services configuration",
         {"srv/t1/tarvi-services-config.yml", "srv/other/readme.txt"},
         "",
         {"srv/t1"}},
        {"installation by an exact application-services name, either host's",
         {"a/svx/wcs.nix.yml", "b/svx/wcs.win.yml", "c/svx/wcs.nix.yml.bak",
          "d/svx/old-wcs.win.yml", "e/svx/Wcs.nix.yml"},
         "",
         {"a", "b"}},
        {"a nested installation is not found",
         {"opt/a/tarvi-services-config.yml", "opt/a/old/b/tarvi-services-config.yml"},
         "",
         {"opt/a"}},
        {"a link to an installation is not followed",
         {"srv/t2/tarvi-services-config.yml", "srv/current@t2"},
         "",
         {"srv/t2"}},
        {"a link to a directory holding an installation is not followed",
         {"real/t/tarvi-services-config.yml", "srv/alias@../real"},
         "srv",
         {}},
        {"a regular file named svx is no svx directory and hides nothing",
         {"data/x/svx", "data/y/tarvi-services-config.yml", "data/z/deep/svx/wcs.nix.yml",
          "beside/tarvi-services-config.yml"},
         "",
         {"beside", "data/y", "data/z/deep"}},
        {"a dangling svx link is no svx directory and hides nothing",
         {"data/x/svx@nowhere", "data/y/tarvi-services-config.yml",
          "beside/tarvi-services-config.yml"},
         "",
         {"beside", "data/y"}},
        {"a looping svx link is no svx directory and hides nothing",
         {"data/x/svx@svx", "data/y/tarvi-services-config.yml"},
         "",
         {"data/y"}},
        {"below a stray svx file the search goes on",
         {"top/data/svx", "top/data/y/tarvi-services-config.yml",
          "top/ok/tarvi-services-config.yml"},
         "",
         {"top/data/y", "top/ok"}},
        {"an svx link to a directory is listed",
         {"shared/wcs.nix.yml", "inst/svx@../shared"},
         "",
         {"inst"}},
        {"the services configuration wins over a broken svx",
         {"inst/tarvi-services-config.yml", "inst/svx"},
         "",
         {"inst"}},
        {"an unreadable directory is skipped, its siblings are searched",
         {"p/locked/t/tarvi-services-config.yml", "p/locked/!", "p/ok/t/tarvi-services-config.yml"},
         "",
         {"p/ok/t"}},
        {"an unreadable svx means no, and the directory is searched",
         {"p/svx/wcs.nix.yml", "p/svx/!", "p/inner/tarvi-services-config.yml"},
         "",
         {"p/inner"}},
        {"the start directory is never tested itself",
         {"tarvi-services-config.yml", "sub/tarvi-services-config.yml"},
         "",
         {"sub"}},
        {"a start that is a link to a directory is listed",
         {"real/t/tarvi-services-config.yml", "start@real"},
         "start",
         {"start/t"}},
        {"a start that cannot be listed gives nothing",
         {"locked/t/tarvi-services-config.yml", "locked/!"},
         "locked",
         {}},
        {"a missing start gives nothing", {"x/"}, "missing", {}},
        {"a start that is a regular file gives nothing", {"file"}, "file", {}},
        {"a services configuration that is a directory still counts",
         {"t/tarvi-services-config.yml/"},
         "",
         {"t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        const bool linksOrLocks = std::any_of(c.tree.begin(), c.tree.end(), [](const auto& line) {
            return line.find('@') != std::string::npos || line.ends_with("/!");
        });
        if (linksOrLocks) {
            std::cout << "Linux only (links, unreadable directories): " << c.name << "\n";
            continue;
        }
#endif
        TempDirectory tmp;
        buildTree(tmp.path(), c.tree);
        const std::string start = c.start.empty() ? tmp.path() : tmp.path() + "/" + c.start;
        const std::string root = withSlashes(tmp.path());
        std::vector<std::string> found;
        std::istringstream lines(searchUnprivileged(start));
        for (std::string line; std::getline(lines, line);) {
            line = withSlashes(line);
            ASSERT_TRUE(line.starts_with(root + "/")) << line;
            found.push_back(line.substr(root.size() + 1));
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected);
    }
}

TEST(DirSearch, AppliesTheInstallationTestOfTheSharedTable) {
    // Each layout in a directory of its own below one root: the search finds exactly those
    // the table calls installations, and descends into the others (finding nothing there).
    TempDirectory tmp;
    std::vector<std::string> expected;
    const auto& layouts = tarvimedic::test::installationLayouts();
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const std::string name = "layout" + std::to_string(i);
        tarvimedic::test::makeLayout(tmp.path() + "/" + name, layouts[i]);
        if (layouts[i].installation) {
            expected.push_back(withSlashes(tmp.path()) + "/" + name);
        }
    }
    std::vector<std::string> found = searchInstallationDirs(tmp.path());
    std::transform(found.begin(), found.end(), found.begin(), withSlashes);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

TEST(DirSearch, JoinsLikeThePathJoin) {
    TempDirectory tmp;
    buildTree(tmp.path(), {"t/tarvi-services-config.yml"});
    EXPECT_EQ(searchInstallationDirs(tmp.path() + "/"),
              std::vector<std::string>{tmp.path() + "/t"});
    EXPECT_EQ(searchInstallationDirs(tmp.path() + "//"),
              std::vector<std::string>{tmp.path() + "//t"});
}

// A cancelled run stops its search part way, on every thread, with Interrupted.
TEST(DirSearch, CancellationStopsTheSearchPartWay) {
    TempDirectory tmp;
    std::vector<std::string> lines;
    for (int a = 0; a < 40; ++a) {
        for (int b = 0; b < 40; ++b) {
            lines.push_back("d" + std::to_string(a) + "/e" + std::to_string(b) + "/");
        }
    }
    buildTree(tmp.path(), lines);
    const std::uint64_t everyDirectory = 1 + 40 + 40 * 40;
    std::stop_source source;
    tarvimedic::CancellationScope scope(source.get_token());
    std::uint64_t seen = 0;
    EXPECT_THROW(searchInstallationDirs(tmp.path(),
                                        [&](std::uint64_t directories) {
                                            seen = directories;
                                            if (directories >= 100) {
                                                source.request_stop();
                                            }
                                        }),
                 tarvimedic::Interrupted);
    EXPECT_GE(seen, 100u);
    EXPECT_LT(seen, everyDirectory);
}

// The settings for a search on `threads` threads that hands work over whenever it can.
std::map<std::string, std::optional<std::string>> eagerOn(const std::string& threads) {
    return {{"TARVIMEDIC_THREADS", threads}, {"TARVIMEDIC_SEARCH_HANDOFF", "eager"}};
}

// Eager hand-offs on one thread and on several: the runs handed over and taken up later are
// joined in the order a plain walk gives.
TEST(DirSearch, HandedOverRunsJoinInWalkOrder) {
    TempDirectory tmp;
    std::vector<std::string> lines;
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 6; ++b) {
            const std::string dir = "d" + std::to_string(a) + "/e" + std::to_string(b) + "/";
            lines.push_back(dir + ((a + b) % 3 == 0 ? "tarvi-services-config.yml" : "x/"));
        }
    }
    buildTree(tmp.path(), lines);
    const std::vector<std::string> plain = [&] {
        const tarvimedic::test::ScopedEnvironment one("TARVIMEDIC_THREADS", "1");
        return searchInstallationDirs(tmp.path());
    }();
    ASSERT_EQ(plain.size(), 12u);
    for (const char* threads : {"1", "2", "4"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        const tarvimedic::test::ScopedEnvironment eager(eagerOn(threads));
        EXPECT_EQ(searchInstallationDirs(tmp.path()), plain);
    }
}

// A progress report that throws ends the search with its error, whichever thread holds the
// rest of the work; the other threads stop with it.
TEST(DirSearch, AProgressReportThatThrowsEndsTheSearch) {
    TempDirectory tmp;
    std::vector<std::string> lines;
    for (int a = 0; a < 30; ++a) {
        for (int b = 0; b < 30; ++b) {
            lines.push_back("d" + std::to_string(a) + "/e" + std::to_string(b) + "/");
        }
    }
    buildTree(tmp.path(), lines);
    for (const char* threads : {"1", "2", "4"}) {
        for (const std::uint64_t at : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{200}}) {
            SCOPED_TRACE(std::string(threads) + " threads, at " + std::to_string(at));
            const tarvimedic::test::ScopedEnvironment eager(eagerOn(threads));
            try {
                searchInstallationDirs(tmp.path(), [&](std::uint64_t directories) {
                    if (directories >= at) {
                        throw std::runtime_error("standard error is gone");
                    }
                });
                ADD_FAILURE() << "the search ended normally";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "standard error is gone");
            }
        }
    }
}

#ifndef _WIN32
// Linux only from here: symbolic links, unreadable directories, bind mounts and descriptor
// limits, which a Windows test tree cannot have or Wine does not provide.

// The search rules written as plainly as they read: recursive, listing each directory once for
// its installation test and again for its own search, through stat and lstat.
std::vector<std::string> listNames(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        throw std::system_error(errno, std::generic_category(), path);
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

bool isPermission(const std::system_error& e) {
    return e.code() == std::errc::permission_denied ||
           e.code() == std::errc::operation_not_permitted;
}

bool referenceIsInstallation(const std::string& path) {
    std::vector<std::string> names;
    try {
        names = listNames(path);
    } catch (const std::system_error& e) {
        if (isPermission(e)) {
            return false;
        }
        throw;
    }
    const auto has = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    if (has(names, "tarvi-services-config.yml")) {
        return true;
    }
    struct stat svxStatus {};
    const std::string svxPath = path + "/svx";
    if (!has(names, "svx") || ::stat(svxPath.c_str(), &svxStatus) != 0 ||
        !S_ISDIR(svxStatus.st_mode)) {
        return false; // an svx that is not a directory counts as none
    }
    try {
        const std::vector<std::string> svx = listNames(path + "/svx");
        return has(svx, "wcs.nix.yml") || has(svx, "wcs.win.yml");
    } catch (const std::system_error& e) {
        if (isPermission(e)) {
            return false;
        }
        throw;
    }
}

std::vector<std::string> referenceSearch(const std::string& path) {
    try {
        std::vector<std::string> found;
        for (const std::string& name : listNames(path)) {
            const std::string full = path + "/" + name;
            struct stat st {};
            struct stat lst {};
            const bool isDir = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            const bool isLink = ::lstat(full.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
            if (!isDir || isLink) {
                continue;
            }
            if (referenceIsInstallation(full)) {
                found.push_back(full);
            } else {
                const std::vector<std::string> below = referenceSearch(full);
                found.insert(found.end(), below.begin(), below.end());
            }
        }
        return found;
    } catch (const std::system_error&) {
        return {};
    }
}

// Random trees with every feature the rules care about; the fast search must give exactly
// what the plain recursive reading gives, order and all.
TEST(DirSearch, AgreesWithThePlainRulesOnRandomTrees) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDirectory tmp;
        // What each path is: 'd' directory, 'f' file, 'l' link; a line is added only when
        // every component above it is a directory or new, and the path itself is new.
        std::map<std::string, char> kinds;
        std::vector<std::string> lines;
        std::vector<std::string> dirs = {""};
        const auto add = [&](const std::string& line, const std::string& path, char kind) {
            for (auto slash = path.find('/'); slash != std::string::npos;
                 slash = path.find('/', slash + 1)) {
                const auto it = kinds.find(path.substr(0, slash));
                if (it != kinds.end() && it->second != 'd') {
                    return;
                }
            }
            if (kinds.contains(path)) {
                return;
            }
            for (auto slash = path.find('/'); slash != std::string::npos;
                 slash = path.find('/', slash + 1)) {
                kinds.emplace(path.substr(0, slash), 'd');
            }
            kinds.emplace(path, kind);
            lines.push_back(line);
            if (kind == 'd') {
                dirs.push_back(path);
            }
        };
        for (int i = 0; i < 120; ++i) {
            const std::string parent = dirs[random() % dirs.size()];
            const std::string base = parent.empty() ? "" : parent + "/";
            const std::string name = base + "n" + std::to_string(i);
            switch (random() % 20) {
            case 0:
            case 1:
                add(base + "tarvi-services-config.yml", base + "tarvi-services-config.yml", 'f');
                break;
            case 2:
                add(base + "svx/wcs.nix.yml", base + "svx/wcs.nix.yml", 'f');
                break;
            case 3:
                add(base + "svx/wcs.win.yml.orig", base + "svx/wcs.win.yml.orig", 'f');
                break;
            case 4:
                if (random() % 3 == 0) {
                    add(base + "svx", base + "svx", 'f');
                }
                break;
            case 5:
                add(name + "@" + (random() % 2 ? "." : "../nowhere"), name, 'l');
                break;
            case 6:
                if (random() % 3 == 0) {
                    add(name + "/!", name, 'd');
                }
                break;
            case 7:
                add(name + ".txt", name + ".txt", 'f');
                break;
            default:
                add(name + "/", name, 'd');
                break;
            }
        }
        buildTree(tmp.path(), lines);
        const std::string expected =
            tarvimedic::test::runUnprivileged([&] { return joined(referenceSearch(tmp.path())); });
        EXPECT_EQ(searchUnprivileged(tmp.path()), expected);
    }
}

// A bind mount inside the tree, removed again however the test ends.
class BindMount {
public:
    BindMount(const std::string& source, const std::string& target)
        : _target(target) {
        if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            _error = std::strerror(errno);
            _target.clear();
        }
    }
    ~BindMount() {
        if (!_target.empty()) {
            ::umount2(_target.c_str(), MNT_DETACH);
        }
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return !_target.empty(); }
    const std::string& error() const { return _error; }

private:
    std::string _target;
    std::string _error;
};

#define REQUIRE_MOUNT(mount)                                                                       \
    if (!(mount).mounted()) {                                                                      \
        if (std::getenv("CI") != nullptr) {                                                        \
            FAIL() << "bind mount needs root: " << (mount).error();                                \
        }                                                                                          \
        GTEST_SKIP() << "bind mount needs root: " << (mount).error();                              \
    }

TEST(DirSearch, BindMountCycleTerminates) {
    TempDirectory tmp;
    const std::string root = tmp.path() + "/root";
    buildTree(tmp.path(), {"root/inst/tarvi-services-config.yml", "root/a/b/loop/"});
    BindMount loop(root, root + "/a/b/loop");
    REQUIRE_MOUNT(loop);
    // The loop is tested (it is no installation) but not entered: it is its own ancestor.
    EXPECT_EQ(searchInstallationDirs(root), std::vector<std::string>{root + "/inst"});
}

TEST(DirSearch, DirectoryReachedTwiceWithoutCycleIsSearchedBothTimes) {
    TempDirectory tmp;
    const std::string root = tmp.path() + "/root";
    buildTree(tmp.path(), {"root/src/inst/tarvi-services-config.yml", "root/other/mnt/"});
    BindMount twice(root + "/src", root + "/other/mnt");
    REQUIRE_MOUNT(twice);
    std::vector<std::string> found = searchInstallationDirs(root);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{root + "/other/mnt/inst", root + "/src/inst"}));
}

// Creates `depth` nested directories named "d" below `root` with mkdirat, since their paths
// outgrow what the system accepts in one path; `atDepth` lists depths that get a sibling
// installation "inst". Removes the chain again when it goes.
class DeepChain {
public:
    DeepChain(const std::string& root, int depth, const std::vector<int>& atDepth)
        : _root(root)
        , _depth(0) {
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 1; level <= depth && fd >= 0; ++level) {
            if (std::find(atDepth.begin(), atDepth.end(), level) != atDepth.end()) {
                ::mkdirat(fd, "inst", 0755);
                const int inst = ::openat(fd, "inst", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                ::close(::openat(inst, "tarvi-services-config.yml", O_CREAT | O_WRONLY, 0644));
                ::close(inst);
            }
            if (::mkdirat(fd, "d", 0755) != 0) {
                break;
            }
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
            ++_depth;
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ~DeepChain() {
        // Walk down by handles, then back up through "..", removing on the way.
        int fd = ::open(_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < _depth && fd >= 0; ++level) {
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        for (int level = _depth; level > 0 && fd >= 0; --level) {
            removeInst(fd);
            const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = parent;
            ::unlinkat(fd, "d", AT_REMOVEDIR);
        }
        if (fd >= 0) {
            removeInst(fd);
            ::close(fd);
        }
    }
    DeepChain(const DeepChain&) = delete;
    DeepChain& operator=(const DeepChain&) = delete;

    int depth() const { return _depth; }

private:
    static void removeInst(int fd) {
        const int inst = ::openat(fd, "inst", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (inst >= 0) {
            ::unlinkat(inst, "tarvi-services-config.yml", 0);
            ::close(inst);
            ::unlinkat(fd, "inst", AT_REMOVEDIR);
        }
    }

    std::string _root;
    int _depth;
};

// Lowers the limit of open descriptors for the test's duration.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &_saved);
        rlimit lowered = _saved;
        lowered.rlim_cur = std::min(soft, _saved.rlim_cur);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &_saved); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit _saved{};
};

TEST(DirSearch, TenThousandLevelsDeepTree) {
    TempDirectory tmp;
    DeepChain chain(tmp.path(), 10000, {1000, 5000});
    ASSERT_EQ(chain.depth(), 10000);
    DescriptorLimit limit(200);
    // The installation 1000 levels down is found; the one 5000 levels down lies beyond the
    // longest path the system examines, as does everything below it.
    std::string expected = tmp.path();
    for (int level = 1; level < 1000; ++level) {
        expected += "/d";
    }
    expected += "/inst";
    EXPECT_EQ(searchInstallationDirs(tmp.path()), std::vector<std::string>{expected});
}

// A descriptor limit that leaves exactly `spare` descriptors free to open.
rlim_t limitLeaving(int spare) {
    std::vector<int> open;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        open.push_back(std::atoi(entry.path().filename().c_str()));
    }
    int limit = 0;
    for (int free = 0; free < spare; ++limit) {
        if (std::find(open.begin(), open.end(), limit) == open.end()) {
            ++free;
        }
    }
    return static_cast<rlim_t>(limit);
}

TEST(DirSearch, RunningShortOfDescriptorsLosesNothing) {
    TempDirectory tmp;
    // Installations beside a chain 40 levels deep, at several depths; and one beside the
    // chain's top, found by the search of the same parent as the deep ones.
    DeepChain chain(tmp.path(), 40, {1, 12, 25, 40});
    ASSERT_EQ(chain.depth(), 40);
    const std::vector<std::string> expected = searchInstallationDirs(tmp.path());
    ASSERT_EQ(expected.size(), 4u);
    for (const int spare : {3, 6, 12}) {
        SCOPED_TRACE("descriptors to spare: " + std::to_string(spare));
        std::vector<std::string> found;
        {
            // Far fewer descriptors than the walk would hold 40 levels down.
            DescriptorLimit limit(limitLeaving(spare));
            found = searchInstallationDirs(tmp.path());
        }
        EXPECT_EQ(found, expected);
    }
}

TEST(DirSearch, NoDescriptorAtAllIsAnErrorNotAnEmptyResult) {
    TempDirectory tmp;
    buildTree(tmp.path(), {"a/t/tarvi-services-config.yml"});
    DescriptorLimit limit(limitLeaving(0));
    EXPECT_THROW(searchInstallationDirs(tmp.path()), std::system_error);
}
// The system refuses every new thread: the search goes on with the threads it has.
TEST(DirSearch, ThreadsThatCannotStartLeaveTheSearchToTheOthers) {
    TempDirectory tmp;
    buildTree(tmp.path(), {"a/t/tarvi-services-config.yml", "b/c/d/svx/wcs.nix.yml", "e/f/"});
    const std::string expected = joined(searchInstallationDirs(tmp.path()));
    const tarvimedic::test::ScopedEnvironment threads("TARVIMEDIC_THREADS", "4");
    const std::string found = tarvimedic::test::runUnprivileged([&] {
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0) {
            throw std::runtime_error("cannot limit the threads");
        }
        return joined(searchInstallationDirs(tmp.path()));
    });
    EXPECT_EQ(found, expected);
}

// A directory handed to another thread is reopened later. When the tree changed meanwhile so
// that its path now leads through a symbolic link, the search must not follow it: with one
// thread and eager hand-offs, the run handed off from "p/x" is taken up after "p" has been
// replaced by a link to a decoy that holds installations under the same names.
TEST(DirSearch, AHandedOverDirectoryIsNotReachedThroughALinkMadeLater) {
    TempDirectory tmp;
    const std::string root = tmp.path() + "/root";
    buildTree(tmp.path(), {"root/p/x/a/", "root/p/x/b/", "decoy/x/a/tarvi-services-config.yml",
                           "decoy/x/b/tarvi-services-config.yml"});
    const tarvimedic::test::ScopedEnvironment eager(eagerOn("1"));
    bool swapped = false;
    const std::vector<std::string> found =
        searchInstallationDirs(root, [&](std::uint64_t directories) {
            // Listed so far: the root, p, x and the one of x's subdirectories kept.
            if (directories >= 4 && !swapped) {
                fs::rename(root + "/p", root + "/p.old");
                fs::create_directory_symlink("../decoy", root + "/p");
                swapped = true;
            }
        });
    EXPECT_TRUE(swapped);
    EXPECT_EQ(found, std::vector<std::string>{});
}
#endif

} // namespace
