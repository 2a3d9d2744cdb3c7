#pragma once
// Applies the log settings (logselection.hpp) to the files of the log directories as the
// archive is written, and counts what they left out for the run's closing line.

#include "tarvimedic/core/logselection.hpp"
#include "tarvimedic/util/fileio.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvimedic {

// What the log settings left out of one archive.
struct LeftOutLogs {
    // Files left out whole ("logsSince", "excludeLogs") and their bytes.
    std::uint64_t files = 0;
    std::uint64_t fileBytes = 0;
    // Files that went in as their tails ("maxLogFileBytes") and the bytes cut from their starts.
    std::uint64_t cutFiles = 0;
    std::uint64_t cutBytes = 0;

    bool any() const { return files != 0 || cutFiles != 0; }
};

class LogFilter {
public:
    // `runStart` is the moment from which "logsSince" counts its days back.
    LogFilter(LogSelection selection, std::chrono::system_clock::time_point runStart);

    // Whether the regular file at `relativePath` (below its log directory, '/' between
    // components), whose status is `status`, goes into the archive; a file left out is counted.
    bool admits(std::string_view relativePath, const FileStatus& status);

    // The most bytes of a log that go in whole; a larger one goes in as its tail (logtail.hpp).
    std::optional<std::uint64_t> maxFileBytes() const { return _selection.maxLogFileBytes; }

    // Counts a log whose first `bytes` were left out.
    void countCut(std::uint64_t bytes);

    const LeftOutLogs& leftOut() const { return _leftOut; }

private:
    LogSelection _selection;
    std::optional<std::int64_t> _oldestKept;
    LeftOutLogs _leftOut;
};

} // namespace tarvimedic
