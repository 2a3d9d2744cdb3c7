// Times the installation search on one tree: our search (one listing per directory), and a
// plain reading of the rules on std::filesystem that lists each directory for its test and
// again for its descent. Prints "<label> <seconds> <installations found>".

#include "tarvimedic/install/dirsearch.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Looks for the marker file in one listing and notes an svx entry on the way, so svx is listed
// only afterwards and a directory without the marker costs two listings; listing errors land in ec
// and end the loop as if the directory were empty.
bool plainIsInstallation(const fs::path& dir) {
    std::error_code ec;
    bool svx = false;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name == "tarvi-services-config.yml") {
            return true;
        }
        svx = svx || name == "svx";
    }
    if (!svx) {
        return false;
    }
    for (const auto& entry : fs::directory_iterator(dir / "svx", ec)) {
        const std::string name = entry.path().filename().string();
        if (name == "wcs.nix.yml" || name == "wcs.win.yml") {
            return true;
        }
    }
    return false;
}

// Symlinked directories are skipped, so a link loop cannot recurse forever; an installation is
// recorded and not descended into, so installations nested below it are not found.
void plainSearch(const fs::path& dir, std::vector<std::string>& found) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (!entry.is_directory(ec) || entry.is_symlink(ec)) {
            continue;
        }
        if (plainIsInstallation(entry.path())) {
            found.push_back(entry.path().string());
        } else {
            plainSearch(entry.path(), found);
        }
    }
}

// Keeps the fastest of `runs` timings, in seconds; `count` holds the last run's result, and with
// no runs the result stays 1e9 and count is left unchanged.
template <class F> double bestOf(int runs, F f, std::size_t& count) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        count = f();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: searchbench DIR [RUNS]\n";
        return 2;
    }
    const std::string dir = argv[1];
    const int runs = argc > 2 ? std::stoi(argv[2]) : 3;
    std::size_t count = 0;
    const double ours = bestOf(
        runs, [&] { return tarvimedic::searchInstallationDirs(dir).size(); }, count);
    std::cout << "tarvimedic-search " << ours << " " << count << "\n";
    // count is overwritten here, so each printed line shows its own search's count; RUNS from the
    // command line (3 when absent) applies to both searches.
    const double plain = bestOf(
        runs,
        [&] {
            std::vector<std::string> found;
            plainSearch(dir, found);
            return found.size();
        },
        count);
    std::cout << "std::filesystem-port " << plain << " " << count << "\n";
}
