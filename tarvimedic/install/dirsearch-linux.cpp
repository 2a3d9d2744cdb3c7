#include "tarvimedic/install/dirsearch.hpp"

#include "tarvimedic/install/installationtest.hpp"

#include "tarvimedic/core/buildconfig.hpp"
#include "tarvimedic/util/cpucount.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/uniquefd.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvimedic {

namespace {

// Frames deeper than this give up their directory handle once listed and open their
// subdirectories by path instead, so that a very deep tree cannot exhaust the process's
// descriptors.
constexpr std::size_t HANDLE_BUDGET = 96;

// Opens `name` relative to `at` as a directory; -errno on failure.
int openDirectory(int at, const char* name, bool followLink, UniqueFd& out) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
    if (!followLink) {
        flags |= O_NOFOLLOW;
    }
    const int fd = ::openat(at, name, flags);
    if (fd < 0) {
        return -errno;
    }
    out.reset(fd);
    return 0;
}

// The error of a call that returned -errno.
std::error_code errorOf(int rc) {
    return {-rc, std::generic_category()};
}

// The process (or the system) has no descriptor left to open one more directory.
bool isOutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

// "svx" that is not a directory (a regular file, a dangling link, a loop of links) counts as no
// "svx" directory at all.
bool isNoDirectory(int error) {
    return error == ENOTDIR || error == ENOENT || error == ELOOP;
}

// Reads the entries of the open directory `fd` with getdents64 into one reused buffer (no
// stream object per directory), calling `onEntry(dirent64&)` for each but "." and "..";
// 0, or -errno when reading fails part way.
template <class OnEntry> int readEntries(int fd, std::vector<char>& buffer, OnEntry onEntry) {
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -errno;
        }
        if (n == 0) {
            return 0;
        }
        for (ssize_t at = 0; at < n;) {
            auto* entry = reinterpret_cast<dirent64*>(buffer.data() + at);
            at += entry->d_reclen;
            if (isSelfOrParent(entry->d_name)) {
                continue;
            }
            onEntry(*entry);
        }
    }
}

// One listing of a directory: what the installation test needs and the names to descend into.
struct Listing {
    UniqueFd dir;
    dev_t device = 0;
    ino_t inode = 0;
    InstallationTest test;
    // Names of the subdirectories that are not symbolic links, each followed by '\0'.
    std::string subdirs;
};

bool isRealDirectory(int dirFd, const dirent64& entry) {
    if (entry.d_type == DT_DIR) {
        return true;
    }
    if (entry.d_type != DT_UNKNOWN) {
        return false;
    }
    // Some file systems do not report entry types; ask without following a link.
    struct stat st {};
    return ::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Reads every entry of the open directory; 0, or -errno when reading fails part way.
int readListing(Listing& listing, std::vector<char>& buffer) {
    const int fd = listing.dir.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return -errno;
    }
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    return readEntries(fd, buffer, [&](const dirent64& entry) {
        const std::string_view name(entry.d_name);
        listing.test.seeEntry(name);
        if (isRealDirectory(fd, entry)) {
            listing.subdirs.append(name);
            listing.subdirs.push_back('\0');
        }
    });
}

// Shows the installation test the entries of the "svx" entry of a listed directory; -errno
// when "svx" cannot be listed.
int readSvxListing(Listing& listing, std::vector<char>& buffer) {
    UniqueFd svx;
    if (const int rc = openDirectory(listing.dir.get(), SVX_DIRECTORY_NAME.data(), true, svx);
        rc != 0) {
        return rc;
    }
    return readEntries(svx.get(), buffer,
                       [&](const dirent64& entry) { listing.test.seeSvxEntry(entry.d_name); });
}

enum class Outcome { installation, descend, skip, fail, outOfDescriptors };

// Lists the directory `name` (relative to the open directory `at`, or a whole path with
// AT_FDCWD) and tests it.
Outcome examine(int at, const char* name, std::vector<char>& buffer, Listing& listing) {
    int rc = openDirectory(at, name, false, listing.dir);
    if (rc != 0 && isGone(errorOf(rc))) {
        // Gone or replaced by something else since its parent was listed: no longer a
        // directory of the tree.
        return Outcome::skip;
    }
    if (rc == 0) {
        rc = readListing(listing, buffer);
    }
    if (isOutOfDescriptors(-rc)) {
        return Outcome::outOfDescriptors;
    }
    if (rc != 0) {
        return isPermissionError(errorOf(rc)) ? Outcome::skip : Outcome::fail;
    }
    if (listing.test.needsSvxListing()) {
        rc = readSvxListing(listing, buffer);
        if (isOutOfDescriptors(-rc)) {
            return Outcome::outOfDescriptors;
        }
        if (rc != 0 && !isPermissionError(errorOf(rc)) && !isNoDirectory(-rc)) {
            return Outcome::fail;
        }
        if (rc != 0) {
            return Outcome::descend; // an unreadable "svx" means no
        }
    }
    return listing.test.isInstallation() ? Outcome::installation : Outcome::descend;
}

// The identities of a directory and its ancestors on the search path, shared by the frames and
// the prefetched work below them.
struct Ancestry {
    dev_t device = 0;
    ino_t inode = 0;
    std::shared_ptr<const Ancestry> parent;
};

bool isAncestor(const std::shared_ptr<const Ancestry>& chain, const Listing& listing) {
    for (const Ancestry* node = chain.get(); node != nullptr; node = node->parent.get()) {
        if (node->device == listing.device && node->inode == listing.inode) {
            return true;
        }
    }
    return false;
}

std::string joinPath(const std::string& dir, std::string_view name) {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path = dir;
    if (!path.empty() && path.back() != '/') {
        path.push_back('/');
    }
    path.append(name);
    return path;
}

// What examining one directory gave, without its descriptor.
struct Examined {
    Outcome outcome = Outcome::skip;
    Listing listing;
    // The examining worker has offered every subdirectory to the pool already.
    bool subdirsOffered = false;
};

// Lists directories ahead of the search on a few threads. The search itself stays sequential
// and decides everything in its own order; it takes a directory's listing from here when a
// worker has made it, and otherwise lists the directory itself. Workers go depth first below
// the directories offered to them, most recent first, which is where the search goes next,
// and stop guessing once LIMIT directories are queued or waiting to be taken. Each worker
// holds at most two descriptors at a time (a directory and its "svx"), and a directory whose
// examination failed in a worker (perhaps for lack of descriptors) is left to the search.
class Prefetcher {
public:
    static constexpr std::size_t LIMIT = 4096;

    explicit Prefetcher(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) {
            _workers.emplace_back([this] { _work(); });
        }
    }

    ~Prefetcher() {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        for (std::thread& worker : _workers) {
            worker.join();
        }
    }

    Prefetcher(const Prefetcher&) = delete;
    Prefetcher& operator=(const Prefetcher&) = delete;

    // Offers the subdirectories (`subdirs`, each name followed by '\0') of the directory `dir`
    // whose ancestry, itself included, is `chain`.
    void offer(const std::string& dir, const std::string& subdirs,
               const std::shared_ptr<const Ancestry>& chain) {
        {
            std::lock_guard lock(_mutex);
            _offer(dir, subdirs, chain);
        }
        _wake.notify_all();
    }

    // The examination of `path` when a worker has made it or is making it (then waits for
    // it); nothing when the search is to examine it itself.
    std::optional<Examined> take(const std::string& path) {
        std::unique_lock lock(_mutex);
        const auto it = _states.find(path);
        if (it == _states.end()) {
            return std::nullopt;
        }
        if (it->second.state == State::queued) {
            // Not started: the search lists it itself, and no worker will.
            _states.erase(it);
            return std::nullopt;
        }
        _done.wait(lock, [&] { return _states.at(path).state != State::working; });
        const auto found = _states.find(path);
        std::optional<Examined> result = std::move(found->second.result);
        _states.erase(found);
        return result;
    }

private:
    enum class State { queued, working, ready };

    struct Task {
        std::string path;
        std::shared_ptr<const Ancestry> parentChain;
    };

    struct Entry {
        State state = State::queued;
        std::optional<Examined> result;
    };

    // True when every subdirectory was offered, none left out for want of room.
    bool _offer(const std::string& dir, const std::string& subdirs,
                const std::shared_ptr<const Ancestry>& chain) {
        // Pushed last to first, so that the first subdirectory is taken first.
        std::vector<std::string_view> names;
        for (std::size_t at = 0; at < subdirs.size();) {
            const char* name = subdirs.c_str() + at;
            const std::size_t length = std::strlen(name);
            names.emplace_back(name, length);
            at += length + 1;
        }
        std::reverse(names.begin(), names.end());
        for (const std::string_view name : names) {
            if (_states.size() >= LIMIT) {
                return false;
            }
            std::string path = joinPath(dir, name);
            if (path.size() >= PATH_MAX || _states.contains(path)) {
                continue;
            }
            _states.emplace(path, Entry{});
            _tasks.push_back(Task{std::move(path), chain});
        }
        return true;
    }

    void _work() {
        std::vector<char> buffer(std::size_t{64} * 1024);
        std::unique_lock lock(_mutex);
        for (;;) {
            _wake.wait(lock, [&] { return _stopping || _hasQueuedTask(); });
            if (_stopping) {
                return;
            }
            Task task = std::move(_tasks.back());
            _tasks.pop_back();
            const auto it = _states.find(task.path);
            if (it == _states.end() || it->second.state != State::queued) {
                continue;
            }
            it->second.state = State::working;
            lock.unlock();

            Examined examined;
            examined.outcome = examine(AT_FDCWD, task.path.c_str(), buffer, examined.listing);
            examined.listing.dir.reset();

            lock.lock();
            Entry& entry = _states.at(task.path);
            // A failure may be the workers' own (too many descriptors open at once): the
            // search examines such a directory again itself rather than lose what is below,
            // and decides there whether to fall back to opening by path.
            if (examined.outcome != Outcome::fail &&
                examined.outcome != Outcome::outOfDescriptors) {
                entry.result = std::move(examined);
                entry.state = State::ready;
                Examined& made = *entry.result;
                if (made.outcome == Outcome::descend &&
                    !isAncestor(task.parentChain, made.listing)) {
                    auto chain = std::make_shared<const Ancestry>(
                        Ancestry{made.listing.device, made.listing.inode, task.parentChain});
                    made.subdirsOffered = _offer(task.path, made.listing.subdirs, chain);
                    _wake.notify_all();
                }
            } else {
                entry.state = State::ready;
            }
            _done.notify_all();
        }
    }

    bool _hasQueuedTask() {
        // Tasks taken over by the search, or already done, are dropped as they come up.
        while (!_tasks.empty()) {
            const auto it = _states.find(_tasks.back().path);
            if (it != _states.end() && it->second.state == State::queued) {
                return true;
            }
            _tasks.pop_back();
        }
        return false;
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _done;
    std::unordered_map<std::string, Entry> _states;
    std::vector<Task> _tasks;
    bool _stopping = false;
    std::vector<std::thread> _workers;
};

struct Frame {
    std::string path;
    Listing listing;
    std::size_t next = 0;
    std::vector<std::string> found;
    std::shared_ptr<const Ancestry> chain;
};

void releaseHandles(std::vector<Frame>& stack) {
    for (Frame& frame : stack) {
        frame.listing.dir.reset();
    }
}

// Threads that list ahead of the search: a small pool, none on a single CPU.
unsigned prefetchThreads() {
    constexpr unsigned MOST = 4;
    const unsigned threads = std::min(workerThreadCount(buildconfig::MAX_THREADS), MOST);
    return threads <= 1 ? 0 : threads;
}

// Hands the finds of the finished top frame to the frame below; true when the top frame was
// the start directory's and `found` holds the result.
bool finishTopFrame(std::vector<Frame>& stack, std::vector<std::string>& found) {
    found = std::move(stack.back().found);
    stack.pop_back();
    if (stack.empty()) {
        return true;
    }
    std::vector<std::string>& into = stack.back().found;
    into.insert(into.end(), std::make_move_iterator(found.begin()),
                std::make_move_iterator(found.end()));
    return false;
}

} // namespace

std::vector<std::string> searchInstallationDirs(const std::string& start,
                                                const SearchProgress& progress) {
    std::vector<char> buffer(std::size_t{64} * 1024);
    // Set once descriptors ran short: from then on no frame keeps its directory open.
    bool byPath = false;
    std::vector<Frame> stack;
    stack.emplace_back();
    stack.back().path = start;
    {
        Frame& root = stack.back();
        const int rc = openDirectory(AT_FDCWD, start.c_str(), true, root.listing.dir);
        if (isOutOfDescriptors(-rc)) {
            throw std::system_error(-rc, std::generic_category(), "searching \"" + start + "\"");
        }
        if (rc != 0 || readListing(root.listing, buffer) != 0) {
            return {};
        }
        root.chain = std::make_shared<const Ancestry>(
            Ancestry{root.listing.device, root.listing.inode, nullptr});
    }
    std::uint64_t listed = 1;
    if (progress) {
        progress(listed);
    }
    std::optional<Prefetcher> prefetcher;
    if (const unsigned threads = prefetchThreads(); threads > 0) {
        prefetcher.emplace(threads);
        prefetcher->offer(start, stack.back().listing.subdirs, stack.back().chain);
    }

    for (;;) {
        throwIfInterrupted();
        Frame& top = stack.back();
        if (top.next >= top.listing.subdirs.size()) {
            if (std::vector<std::string> found; finishTopFrame(stack, found)) {
                return found;
            }
            continue;
        }

        const char* name = top.listing.subdirs.c_str() + top.next;
        top.next += std::strlen(name) + 1;
        std::string path = joinPath(top.path, name);
        if (path.size() >= PATH_MAX) {
            // The system examines no path this long, so it is not a directory one can name.
            continue;
        }

        Listing listing;
        Outcome outcome = Outcome::skip;
        bool subdirsOffered = false;
        std::optional<Examined> made;
        if (prefetcher) {
            made = prefetcher->take(path);
        }
        if (made) {
            outcome = made->outcome;
            listing = std::move(made->listing);
            subdirsOffered = made->subdirsOffered;
        } else {
            outcome = top.listing.dir ? examine(top.listing.dir.get(), name, buffer, listing)
                                      : examine(AT_FDCWD, path.c_str(), buffer, listing);
        }
        if (outcome == Outcome::outOfDescriptors) {
            // Short of descriptors (a low limit, a deep tree): stop listing ahead (its workers
            // hold descriptors too), give up every handle the walk holds, open by path from
            // now on, and try this directory again.
            prefetcher.reset();
            byPath = true;
            releaseHandles(stack);
            listing = Listing();
            outcome = examine(AT_FDCWD, path.c_str(), buffer, listing);
            if (outcome == Outcome::outOfDescriptors) {
                throw std::system_error(EMFILE, std::generic_category(),
                                        "searching \"" + path + "\"");
            }
        }
        if (progress) {
            progress(++listed);
        }
        switch (outcome) {
        case Outcome::installation:
            top.found.push_back(std::move(path));
            break;
        case Outcome::skip:
        case Outcome::outOfDescriptors:
            break;
        case Outcome::fail:
            // A failing subdirectory ends the search of this directory: it contributes nothing.
            stack.pop_back();
            if (stack.empty()) {
                return {};
            }
            break;
        case Outcome::descend: {
            if (isAncestor(top.chain, listing)) {
                break;
            }
            if (byPath || stack.size() >= HANDLE_BUDGET) {
                listing.dir.reset();
            }
            auto chain = std::make_shared<const Ancestry>(
                Ancestry{listing.device, listing.inode, top.chain});
            stack.push_back(Frame{std::move(path), std::move(listing), 0, {}, std::move(chain)});
            if (prefetcher && !subdirsOffered) {
                const Frame& pushed = stack.back();
                prefetcher->offer(pushed.path, pushed.listing.subdirs, pushed.chain);
            }
            break;
        }
        }
    }
}

} // namespace tarvimedic
