/*
 * Keeps the log files the settings admit and tallies the rest. The age cutoff is worked out once
 * from the run's start, so every file is judged against the same moment.
 */
#include "tarvimedic/archive/logfilter.hpp"

#include <utility>

namespace tarvimedic {

LogFilter::LogFilter(LogSelection selection, std::chrono::system_clock::time_point runStart)
    : _selection(std::move(selection))
    , _oldestKept(_selection.oldestKept(runStart)) {}

bool LogFilter::admits(std::string_view relativePath, const FileStatus& status) {
    // Without a cutoff, age never excludes; a file modified exactly at the cutoff is kept.
    const bool tooOld = _oldestKept && status.modified < *_oldestKept;
    if (!tooOld && !_selection.excludes(relativePath)) {
        return true;
    }
    ++_leftOut.files;
    _leftOut.fileBytes += status.size;
    return false;
}

void LogFilter::countCut(std::uint64_t bytes) {
    ++_leftOut.cutFiles;
    _leftOut.cutBytes += bytes;
}

} // namespace tarvimedic
