// The search on a file system that reports no entry types (DT_UNKNOWN, as some network and
// older file systems do), where the kind of each entry is learnt with fstatat. This program
// replaces getdents64 and fstatat for the whole process: every entry comes back untyped, and
// fstatat fails with a chosen error for one chosen name.

#include "tarvimedic/install/dirsearch.hpp"

#include "support/files.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// What the replaced calls do; set before a search starts, read by its threads.
std::atomic<bool> untypedEntries{false};
const char* failingName = nullptr;
int failingErrno = 0;

} // namespace

extern "C" ssize_t getdents64(int fd, void* buffer, size_t size) {
    const long n = ::syscall(SYS_getdents64, fd, buffer, size);
    if (n > 0 && untypedEntries.load()) {
        auto* bytes = static_cast<char*>(buffer);
        for (long at = 0; at < n;) {
            auto* entry = reinterpret_cast<dirent64*>(bytes + at);
            entry->d_type = DT_UNKNOWN;
            at += entry->d_reclen;
        }
    }
    return n;
}

extern "C" int fstatat(int dirFd, const char* name, struct stat* st, int flags) {
    using Fstatat = int (*)(int, const char*, struct stat*, int);
    static const auto realFstatat = reinterpret_cast<Fstatat>(::dlsym(RTLD_NEXT, "fstatat"));
    if (failingName != nullptr && std::strcmp(name, failingName) == 0) {
        errno = failingErrno;
        return -1;
    }
    return realFstatat(dirFd, name, st, flags);
}

namespace {

using tarvimedic::searchInstallationDirs;
using tarvimedic::TempDirectory;

// While it lives, every listing is untyped and fstatat of `name` fails with `error`.
class UntypedListings {
public:
    UntypedListings(const char* name, int error) {
        failingName = name;
        failingErrno = error;
        untypedEntries = true;
    }
    ~UntypedListings() {
        untypedEntries = false;
        failingName = nullptr;
    }
    UntypedListings(const UntypedListings&) = delete;
    UntypedListings& operator=(const UntypedListings&) = delete;
};

std::vector<std::string> relativeFinds(const std::string& root) {
    std::vector<std::string> found;
    for (const std::string& path : searchInstallationDirs(root)) {
        found.push_back(path.substr(root.size() + 1));
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(UntypedListing, KindsLearntOneByOneFollowTheSearchRules) {
    // p/x holds an entry whose kind may fail to be learnt; p/inst and q/inst are installations,
    // and q/link, a link to one, must never count as a directory.
    TempDirectory tmp;
    const std::string root = tmp.path();
    for (const char* dir : {"/p/x/odd", "/p/x/plain", "/p/inst", "/q/inst"}) {
        std::filesystem::create_directories(root + dir);
    }
    tarvimedic::test::writeFile(root + "/p/inst/tarvi-services-config.yml", "");
    tarvimedic::test::writeFile(root + "/q/inst/tarvi-services-config.yml", "");
    std::filesystem::create_directory_symlink("inst", root + "/q/link");

    struct Case {
        const char* name;
        int error;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"every kind learnt", 0, {"p/inst", "q/inst"}},
        // An I/O error may hide a subdirectory: the directory above the listing contributes
        // nothing, as with any other failed listing, and the search goes on beside it.
        {"an I/O error", EIO, {"q/inst"}},
        // An entry gone since the listing, or hidden by a missing right, cannot be examined.
        {"an entry gone", ENOENT, {"p/inst", "q/inst"}},
        {"no right to examine it", EACCES, {"p/inst", "q/inst"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UntypedListings untyped(c.error == 0 ? nullptr : "odd", c.error);
        EXPECT_EQ(relativeFinds(root), c.expected);
    }
}

} // namespace
