#pragma once
// Which files of the log directories go into the archive, from three settings of the
// configuration file:
//   "logsSince":       a number of days (> 0, decimals allowed) or an ISO 8601 date or
//                      date-time; files modified before it are left out
//   "maxLogFileBytes": a whole number of bytes (> 0); a larger file goes in as its tail
//   "excludeLogs":     glob patterns (globmatch.hpp) over a file's path below its log directory
// Without them every log goes in whole. Configuration files and collectibles are never
// filtered.

#include "tarvimedic/util/globmatch.hpp"
#include "tarvimedic/util/json.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvimedic {

struct LogSelection {
    // "logsSince" as a count of days before the run, or as a fixed moment (seconds since the
    // epoch); at most one of the two is set.
    std::optional<double> logsSinceDays;
    std::optional<std::int64_t> logsSinceMoment;
    std::optional<std::uint64_t> maxLogFileBytes;
    std::vector<GlobPattern> excludeLogs;

    // True when no setting narrows the logs: every log goes in whole.
    bool keepsEverything() const;

    // The moment (seconds since the epoch) before which a log's modification time leaves it
    // out, for a run that begins at `runStart`; none without "logsSince".
    std::optional<std::int64_t> oldestKept(std::chrono::system_clock::time_point runStart) const;

    // Whether a pattern of "excludeLogs" matches `relativePath` ('/' between components).
    bool excludes(std::string_view relativePath) const;
};

// The log settings of the configuration document `document`; a key that is absent or null
// leaves its setting unset, as does a document that is not an object. Throws
// ConfigSettingError (errors.hpp) naming the first setting whose value has the wrong type or
// form, what it accepts and what is wrong.
LogSelection readLogSelection(const Json& document);

} // namespace tarvimedic
