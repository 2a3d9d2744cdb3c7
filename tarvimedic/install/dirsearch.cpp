#include "tarvimedic/install/dirsearch.hpp"

#include "tarvimedic/install/dirlisting.hpp"

#include "tarvimedic/core/buildconfig.hpp"
#include "tarvimedic/util/cpucount.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/threadpool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

// The rules of the search, the order of its results and its failure handling, on every system;
// the system's part is listing one directory (dirlisting.hpp).
//
// The search runs as fork-join over subtrees. Each thread walks its part of the tree depth first
// and in listing order, exactly as a single thread would. While another thread has nothing to
// do, the walker hands it the later half of the unsearched subdirectories of its shallowest
// directory. What each part finds is kept as a chain of runs per directory and joined in the
// sequential order once every thread is done, so threads trade work only when one runs out.

namespace tarvimedic {

namespace {

// Frames deeper than this give up their directory handle once listed and open their
// subdirectories by path instead, so that a very deep tree cannot exhaust the process's
// descriptors. Per thread.
constexpr std::size_t HANDLE_BUDGET = 96;

// The identities of a directory and its ancestors on the search path, shared by the frames and
// the parts handed to other threads below them.
struct Ancestry {
    DirectoryIdentity identity;
    std::shared_ptr<const Ancestry> parent;
};

bool isAncestor(const std::shared_ptr<const Ancestry>& chain, const Listing& listing) {
    for (const Ancestry* node = chain.get(); node != nullptr; node = node->parent.get()) {
        if (sameDirectory(node->identity, listing.identity)) {
            return true;
        }
    }
    return false;
}

enum class Outcome { installation, descend, skip, fail, outOfDescriptors };

// What a directory that cannot be listed gives: gone, or refused for lack of permission,
// nothing; with no descriptor left, another try by path; any other failure (an I/O error) ends
// the search of the directory above it.
Outcome outcomeOfFailure(std::error_code error) {
    if (isOutOfDescriptors(error)) {
        return Outcome::outOfDescriptors;
    }
    return isGone(error) || isPermissionError(error) ? Outcome::skip : Outcome::fail;
}

// Lists the subdirectory `where` and tests it:
// - installation: it passes the installation test;
// - descend: it does not, and its subdirectories are in `listing`;
// - skip, fail, outOfDescriptors: as outcomeOfFailure says of it or of its "svx" entry, except
//   that an "svx" that is no directory (a file, a dangling or looping link) or cannot be read
//   counts as no "svx" directory, so that a stray file cannot hide installations.
Outcome examine(const DirectoryAt& where, ListingBuffer& buffer, Listing& listing) {
    if (const std::error_code error = listDirectory(where, Links::refuse, buffer, listing)) {
        return outcomeOfFailure(error);
    }
    if (listing.test.needsSvxListing()) {
        const std::string svxPath = joinEntryPath(where.path, SVX_DIRECTORY_NAME);
        if (const std::error_code error = listSvxDirectory(
                {listing.dir, SVX_DIRECTORY_NAME.data(), svxPath}, buffer, listing.test)) {
            const Outcome outcome = outcomeOfFailure(error);
            return outcome == Outcome::skip ? Outcome::descend : outcome;
        }
    }
    return listing.test.isInstallation() ? Outcome::installation : Outcome::descend;
}

// The offset of the name after the one at `at`, in names each followed by '\0'.
std::size_t nextName(const std::string& names, std::size_t at) {
    return at + std::strlen(names.c_str() + at) + 1;
}

struct Run;

// A find; or a subdirectory's whole result, when part of its search went to another thread and
// is known only once every thread is done.
using Piece = std::variant<std::string, std::shared_ptr<Run>>;

// What searching a run of one directory's subdirectories gave, in listing order. A directory's
// result is the chain of its runs: the run its walker kept, then each run handed off, in
// listing order.
struct Run {
    // A subdirectory of the run could not be examined: the directory contributes nothing.
    bool failed = false;
    std::vector<Piece> pieces;
    std::shared_ptr<Run> next;
};

bool anyFailed(const Run* run) {
    for (; run != nullptr; run = run->next.get()) {
        if (run->failed) {
            return true;
        }
    }
    return false;
}

// The finds of the directory whose chain of runs starts at `head`, in the sequential search's
// order. Iterative, since chains nest as deep as the tree.
std::vector<std::string> joinFinds(Run& head) {
    struct Position {
        Run* run;
        std::size_t piece;
    };
    std::vector<std::string> found;
    std::vector<Position> stack;
    const auto enter = [&](Run* run) {
        if (!anyFailed(run)) {
            stack.push_back({run, 0});
        }
    };
    enter(&head);
    while (!stack.empty()) {
        Position& at = stack.back();
        if (at.piece == at.run->pieces.size()) {
            if (Run* next = at.run->next.get()) {
                at = {next, 0};
            } else {
                stack.pop_back();
            }
            continue;
        }
        Piece& piece = at.run->pieces[at.piece++];
        if (auto* path = std::get_if<std::string>(&piece)) {
            found.push_back(std::move(*path));
        } else {
            enter(std::get<std::shared_ptr<Run>>(piece).get());
        }
    }
    return found;
}

// A run of subdirectories of one directory, to search on any thread.
struct Task {
    std::string dirPath;
    // The directory, when its opener hands it over; otherwise it is opened by path.
    UniqueFd dir;
    // The names of the run, each followed by '\0'.
    std::string names;
    // The directory's ancestry, itself included.
    std::shared_ptr<const Ancestry> chain;
    // Where the run's result goes; its `next` is already linked.
    std::shared_ptr<Run> into;
};

// Threads that search: a small pool, the caller's among them.
unsigned searchThreads() {
    constexpr unsigned MOST = 4;
    return std::max(1U, std::min(workerThreadCount(buildconfig::MAX_THREADS), MOST));
}

// Set to "eager", the walkers hand work over whenever they can, not only to an idle thread,
// so that the hand-off and the joining of results run on small trees and on one thread too.
bool handsOffEagerly() {
    const char* setting = std::getenv("TARVIMEDIC_SEARCH_HANDOFF");
    return setting != nullptr && std::string_view(setting) == "eager";
}

class Search;

// Walks one task's part of the tree on the calling thread.
class Walker {
public:
    Walker(Search& search, const SearchProgress* progress)
        : _search(search)
        , _progress(progress)
        , _buffer(makeListingBuffer()) {}

    void walk(Task task);

private:
    struct Frame {
        std::string path;
        Listing listing;
        std::size_t next = 0;
        // Names from here on were handed to other threads.
        std::size_t end = 0;
        Run own;
        std::shared_ptr<const Ancestry> chain;
    };

    void _start(Task& task);
    void _reopen(Frame& frame);
    Outcome _examineThroughParent(const Frame& top, const char* name, const std::string& path,
                                  Listing& listing);
    void _leave();
    void _handOff();
    Outcome _examine(Frame& top, const char* name, const std::string& path, Listing& listing);
    void _releaseHandles();
    void _countListed();
    bool _finishTop(Run& into);

    Search& _search;
    const SearchProgress* _progress;
    ListingBuffer _buffer;
    std::vector<Frame> _stack;
    // Directories listed and not yet added to the search's count.
    std::uint64_t _unreported = 0;
    // Held shared while this walker keeps directories open; see Search::descriptors().
    std::shared_lock<std::shared_mutex> _holding;
};

// One search: the pool's threads and the caller's, each with a walker, the work handed between
// them and what they share. However the search ends, its destructor stops every walker after
// the directory it is examining and waits for them.
class Search {
public:
    explicit Search(const SearchProgress& progress)
        : _progress(progress)
        , _eager(handsOffEagerly())
        , _pool(searchThreads() - 1, QUEUED_TASKS) {
        for (unsigned slot = 0; slot <= _pool.workers(); ++slot) {
            const bool caller = slot == _pool.workers();
            _walkers.push_back(
                std::make_unique<Walker>(*this, caller && _progress ? &_progress : nullptr));
        }
    }

    ~Search() {
        _stopping.store(true, std::memory_order_relaxed);
        _pool.shutdown();
    }

    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // Searches `root` on the calling thread and, with the pool's threads, every run handed off
    // from it; reports progress on the calling thread, holding no lock; rethrows the first
    // error of any thread.
    void run(Task root) {
        _walkers.back()->walk(std::move(root));
        for (std::size_t next = 0;; ++next) {
            std::shared_ptr<ThreadPool::Task> task;
            {
                std::lock_guard lock(_mutex);
                if (next == _handedOff.size()) {
                    return;
                }
                task = _handedOff[next];
            }
            _await(*task);
        }
    }

    // Some thread waits for work (or hand-offs are eager): a walker should hand some off.
    bool wantsWork() const noexcept { return _eager || _pool.hungry(); }

    // Gives `task` to the pool; false when its queue is full or the search is stopping.
    bool handOff(Task task) {
        if (stopping()) {
            return false;
        }
        auto shared = std::make_shared<Task>(std::move(task));
        std::shared_ptr<ThreadPool::Task> handle =
            _pool.trySubmit([this, shared](unsigned slot) { _walkOn(slot, std::move(*shared)); });
        if (!handle) {
            return false;
        }
        std::lock_guard lock(_mutex);
        _handedOff.push_back(std::move(handle));
        return true;
    }

    bool stopping() const noexcept { return _stopping.load(std::memory_order_relaxed); }

    void countListed(std::uint64_t directories) {
        _listed.fetch_add(directories, std::memory_order_relaxed);
    }
    std::uint64_t listed() const { return _listed.load(std::memory_order_relaxed); }

    // Once descriptors ran short (`scarce()`), every walker gives up its handles and examines
    // one directory at a time by path, holding this alone; until then walkers hold it shared.
    std::shared_mutex& descriptors() { return _descriptors; }
    bool scarce() const noexcept { return _scarce.load(std::memory_order_acquire); }
    void declareScarce() noexcept { _scarce.store(true, std::memory_order_release); }

private:
    // Queued tasks: hand-offs go only to idle threads, or, when eager, until this many wait.
    static constexpr std::size_t QUEUED_TASKS = 64;

    // Runs a handed-off task in `slot`; its error stops every other walker.
    void _walkOn(unsigned slot, Task task) {
        try {
            _walkers.at(slot)->walk(std::move(task));
        } catch (...) {
            std::lock_guard lock(_mutex);
            if (!_error) {
                _error = std::current_exception();
            }
            _stopping.store(true, std::memory_order_relaxed);
            throw;
        }
    }

    // Waits for `task`, running queued ones meanwhile, and reports progress while it waits.
    void _await(ThreadPool::Task& task) {
        try {
            while (!_pool.waitFor(task, std::chrono::milliseconds(100), Help::yes)) {
                if (_progress) {
                    _progress(listed());
                }
            }
        } catch (...) {
            _rethrowFirstError();
            throw;
        }
        if (stopping()) {
            _rethrowFirstError();
        }
    }

    // Rethrows the error that stopped the search first, when there is one.
    void _rethrowFirstError() {
        std::exception_ptr error;
        {
            std::lock_guard lock(_mutex);
            error = _error;
        }
        if (error) {
            std::rethrow_exception(error);
        }
    }

    const SearchProgress& _progress;
    const bool _eager;
    std::atomic<bool> _stopping{false};
    std::atomic<std::uint64_t> _listed{1};
    std::shared_mutex _descriptors;
    std::atomic<bool> _scarce{false};
    std::mutex _mutex;
    // Every task handed off, in the order given; a task adds its own before it ends.
    std::vector<std::shared_ptr<ThreadPool::Task>> _handedOff;
    std::exception_ptr _error;
    // Before the pool, so that they outlive its threads.
    std::vector<std::unique_ptr<Walker>> _walkers;
    ThreadPool _pool;
};

void Walker::walk(Task task) {
    struct Leave {
        Walker& walker;
        ~Leave() { walker._leave(); }
    } leave{*this};
    _start(task);
    for (;;) {
        if (_search.stopping()) {
            return;
        }
        throwIfInterrupted();
        if (_holding && _search.scarce()) {
            _releaseHandles();
        }
        if (_search.wantsWork()) {
            _handOff();
        }
        Frame& top = _stack.back();
        if (top.next >= top.end) {
            if (_finishTop(*task.into)) {
                return;
            }
            continue;
        }

        const char* name = top.listing.subdirs.c_str() + top.next;
        top.next = nextName(top.listing.subdirs, top.next);
        std::string path = joinEntryPath(top.path, name);
        if (!isNameablePath(path)) {
            // The system examines no path this long, so it is not a directory one can name.
            continue;
        }
        Listing listing;
        const Outcome outcome = _examine(top, name, path, listing);
        _countListed();
        switch (outcome) {
        case Outcome::installation:
            top.own.pieces.emplace_back(std::move(path));
            break;
        case Outcome::skip:
        case Outcome::outOfDescriptors:
            break;
        case Outcome::fail:
            // A failing subdirectory ends the search of this directory: it contributes nothing.
            top.own.failed = true;
            top.own.pieces.clear();
            top.next = top.end;
            break;
        case Outcome::descend: {
            if (isAncestor(top.chain, listing)) {
                break;
            }
            if (!_holding || _stack.size() >= HANDLE_BUDGET) {
                listing.dir.reset();
            }
            auto chain = std::make_shared<const Ancestry>(Ancestry{listing.identity, top.chain});
            Frame& pushed = _stack.emplace_back();
            pushed.path = std::move(path);
            pushed.listing = std::move(listing);
            pushed.end = pushed.listing.subdirs.size();
            pushed.chain = std::move(chain);
            break;
        }
        }
    }
}

// Makes the task's directory the bottom frame, open unless descriptors ran short.
void Walker::_start(Task& task) {
    _holding = std::shared_lock(_search.descriptors(), std::defer_lock);
    if (!_search.scarce()) {
        _holding.lock();
    }
    Frame& root = _stack.emplace_back();
    root.path = std::move(task.dirPath);
    root.listing.dir = std::move(task.dir);
    root.listing.subdirs = std::move(task.names);
    root.end = root.listing.subdirs.size();
    root.own.next = std::move(task.into->next);
    root.chain = std::move(task.chain);
    if (!root.listing.dir && _holding) {
        _reopen(root);
    }
}

// Opens a handed-over directory again by its path. When it is no longer the directory listed
// there (gone, refused, or now reached through a link made since), its run finds nothing; short
// of descriptors, its subdirectories are examined by path; any other failure ends its search
// like a failing subdirectory would.
void Walker::_reopen(Frame& frame) {
    const std::error_code error =
        reopenDirectory(frame.path, frame.chain->identity, frame.listing.dir);
    const Outcome outcome = error ? outcomeOfFailure(error) : Outcome::descend;
    if (outcome == Outcome::descend || outcome == Outcome::outOfDescriptors) {
        return;
    }
    frame.own.failed = outcome == Outcome::fail;
    frame.next = frame.end;
}

// Between tasks a walker holds no descriptor and no share of the descriptors' lock.
void Walker::_leave() {
    _stack.clear();
    if (_holding) {
        _holding.unlock();
    }
    _search.countListed(std::exchange(_unreported, 0));
}

// Hands the later half of the unsearched subdirectories of the shallowest directory that has
// any to the pool; its run goes into the directory's chain right after the walker's own. The
// walker keeps the next subdirectory of its deepest directory, so that it never hands off all
// it has (two idle threads would pass the same work back and forth).
void Walker::_handOff() {
    for (Frame& frame : _stack) {
        const std::string& names = frame.listing.subdirs;
        std::size_t count = 0;
        for (std::size_t at = frame.next; at < frame.end; at = nextName(names, at)) {
            ++count;
        }
        const std::size_t keep = &frame == &_stack.back() ? 1 : 0;
        if (count <= keep) {
            continue;
        }
        std::size_t from = frame.next;
        for (std::size_t skipped = 0; skipped < count / 2; ++skipped) {
            from = nextName(names, from);
        }
        auto into = std::make_shared<Run>();
        into->next = frame.own.next;
        Task task{frame.path, UniqueFd(), names.substr(from, frame.end - from), frame.chain, into};
        if (_search.handOff(std::move(task))) {
            frame.own.next = std::move(into);
            frame.end = from;
        }
        return;
    }
}

Outcome Walker::_examine(Frame& top, const char* name, const std::string& path, Listing& listing) {
    if (_holding) {
        const Outcome outcome = top.listing.dir
                                    ? examine({top.listing.dir, name, path}, _buffer, listing)
                                    : _examineThroughParent(top, name, path, listing);
        if (outcome != Outcome::outOfDescriptors) {
            return outcome;
        }
        // Short of descriptors (a low limit, a deep tree): every walker gives up its handles
        // and goes on by path, one directory at a time; this directory is tried again.
        _search.declareScarce();
        _releaseHandles();
        listing = Listing();
    }
    std::unique_lock alone(_search.descriptors());
    const Outcome outcome = _examineThroughParent(top, name, path, listing);
    listing.dir.reset();
    if (outcome == Outcome::outOfDescriptors) {
        throw std::system_error(std::make_error_code(std::errc::too_many_files_open),
                                "searching \"" + path + "\"");
    }
    return outcome;
}

// Examines `name` of a directory whose handle was given up, through the directory opened again
// by path and checked to be the one listed there.
Outcome Walker::_examineThroughParent(const Frame& top, const char* name, const std::string& path,
                                      Listing& listing) {
    UniqueFd parent;
    if (const std::error_code error = reopenDirectory(top.path, top.chain->identity, parent)) {
        return outcomeOfFailure(error);
    }
    return examine({parent, name, path}, _buffer, listing);
}

void Walker::_releaseHandles() {
    for (Frame& frame : _stack) {
        frame.listing.dir.reset();
    }
    _holding.unlock();
}

// Counts one more directory, in batches: the count is shared by every thread.
void Walker::_countListed() {
    constexpr std::uint64_t BATCH = 64;
    if (++_unreported == BATCH) {
        _search.countListed(std::exchange(_unreported, 0));
    }
    if (_progress != nullptr) {
        (*_progress)(_search.listed() + _unreported);
    }
}

// Hands the result of the finished top frame to the frame below; true when it was the task's
// own directory, whose run goes to `into`.
bool Walker::_finishTop(Run& into) {
    Run done = std::move(_stack.back().own);
    _stack.pop_back();
    if (_stack.empty()) {
        into = std::move(done);
        return true;
    }
    if (done.failed) {
        return false;
    }
    std::vector<Piece>& pieces = _stack.back().own.pieces;
    if (done.next) {
        pieces.emplace_back(std::make_shared<Run>(std::move(done)));
    } else {
        pieces.insert(pieces.end(), std::make_move_iterator(done.pieces.begin()),
                      std::make_move_iterator(done.pieces.end()));
    }
    return false;
}

} // namespace

std::vector<std::string> searchInstallationDirs(const std::string& start,
                                                const SearchProgress& progress) {
    Listing root;
    {
        ListingBuffer buffer = makeListingBuffer();
        const UniqueFd none;
        if (const std::error_code error =
                listDirectory({none, nullptr, start}, Links::follow, buffer, root)) {
            if (isOutOfDescriptors(error)) {
                throw std::system_error(error, "searching \"" + start + "\"");
            }
            return {};
        }
    }
    if (progress) {
        progress(1);
    }
    auto head = std::make_shared<Run>();
    Task task{start, std::move(root.dir), std::move(root.subdirs),
              std::make_shared<const Ancestry>(Ancestry{root.identity, nullptr}), head};
    {
        Search search(progress);
        search.run(std::move(task));
    }
    return joinFinds(*head);
}

} // namespace tarvimedic
