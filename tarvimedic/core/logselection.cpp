/*
 * Reads the three log selection settings from the configuration document. readLogSelection hands
 * each present, non-null value to its reader. Each reader either fills its field of LogSelection
 * or throws ConfigSettingError naming the key, what it accepts and the value found. LogSelection
 * then turns the result into an oldest kept time in epoch seconds and matches paths against the
 * exclusion patterns.
 */
#include "tarvimedic/core/logselection.hpp"

#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/isotime.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace tarvimedic {
namespace {

const std::string LOGS_SINCE = "logsSince";
const std::string MAX_LOG_FILE_BYTES = "maxLogFileBytes";
const std::string EXCLUDE_LOGS = "excludeLogs";

// These texts fill the "must be" part of ConfigSettingError's message.
const std::string LOGS_SINCE_ACCEPTS =
    "a number of days greater than 0 (such as 3 or 0.5) or an ISO 8601 date or date-time "
    "(such as 2026-12-01, 2026-12-01T08:00:00Z, or 2026-12-01T08:00:00 for local time)";
const std::string MAX_LOG_FILE_BYTES_ACCEPTS =
    "a whole number of bytes from 1 to 9223372036854775807 (such as 26214400 for 25 MiB)";
const std::string EXCLUDE_LOGS_ACCEPTS =
    "a list of glob patterns over the paths below the log directories (such as [\"*.gz\", "
    "\"archive/**\"])";

constexpr double SECONDS_PER_DAY = 86400.0;

// The value as the file wrote it, in ASCII, cut short when long.
std::string shown(const Json& value) {
    constexpr std::size_t LONGEST = 60;
    // ensure_ascii escapes non-ASCII characters; the text is then cut to 60 characters plus "...".
    std::string text = value.dump(-1, ' ', /*ensure_ascii=*/true);
    if (text.size() > LONGEST) {
        text.resize(LONGEST);
        text += "...";
    }
    return "it is " + text;
}

void readLogsSince(const Json& value, LogSelection& selection) {
    // Any finite number above zero is a day count, fractions included (0.5 keeps half a day); zero
    // and negatives fall through to the error.
    if (value.is_number() && std::isfinite(value.get<double>()) && value.get<double>() > 0) {
        selection.logsSinceDays = value.get<double>();
        return;
    }
    if (value.is_string()) {
        // A string counts only when parseIsoDateTime accepts it; a moment epochSeconds cannot
        // place becomes the smallest int64, before every log.
        if (const auto moment = parseIsoDateTime(value.get<std::string>())) {
            // A local time the system cannot place lies before anything it can: keep all.
            selection.logsSinceMoment =
                epochSeconds(*moment).value_or(std::numeric_limits<std::int64_t>::min());
            return;
        }
    }
    throw ConfigSettingError(LOGS_SINCE, LOGS_SINCE_ACCEPTS, shown(value));
}

// A whole number from 1 to the largest signed 64-bit value; 1e6 and 1048576.0 count too.
std::optional<std::uint64_t> positiveWholeNumber(const Json& value) {
    constexpr auto LARGEST = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // JSON parsing stores non-negative integers as unsigned and negative ones as signed; this
    // branch caps at the int64 maximum, the next rejects 0 and below.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number >= 1 && number <= LARGEST ? std::optional(number) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        return number >= 1 ? std::optional(static_cast<std::uint64_t>(number)) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 9.2e18 lies below the int64 maximum, so the cast cannot overflow; the floor test gives
        // 1000000 for 1e6 but none for 1.5.
        constexpr double BEYOND = 9.2e18;
        if (number >= 1 && number < BEYOND && std::floor(number) == number) {
            return static_cast<std::uint64_t>(number);
        }
    }
    return std::nullopt;
}

void readMaxLogFileBytes(const Json& value, LogSelection& selection) {
    selection.maxLogFileBytes = positiveWholeNumber(value);
    if (!selection.maxLogFileBytes) {
        throw ConfigSettingError(MAX_LOG_FILE_BYTES, MAX_LOG_FILE_BYTES_ACCEPTS, shown(value));
    }
}

void readExcludeLogs(const Json& value, LogSelection& selection) {
    if (!value.is_array()) {
        throw ConfigSettingError(EXCLUDE_LOGS, EXCLUDE_LOGS_ACCEPTS, shown(value));
    }
    for (const Json& pattern : value) {
        if (!pattern.is_string()) {
            throw ConfigSettingError(EXCLUDE_LOGS, EXCLUDE_LOGS_ACCEPTS,
                                     "it holds " + pattern.dump(-1, ' ', true));
        }
        try {
            // A pattern GlobPattern refuses with invalid_argument is reported with the pattern and
            // the refusal's reason.
            selection.excludeLogs.emplace_back(pattern.get<std::string>());
        } catch (const std::invalid_argument& e) {
            throw ConfigSettingError(EXCLUDE_LOGS, EXCLUDE_LOGS_ACCEPTS,
                                     "the pattern " + pattern.dump(-1, ' ', true) + " " + e.what());
        }
    }
}

} // namespace

bool LogSelection::keepsEverything() const {
    return !logsSinceDays && !logsSinceMoment && !maxLogFileBytes && excludeLogs.empty();
}

std::optional<std::int64_t>
LogSelection::oldestKept(std::chrono::system_clock::time_point runStart) const {
    // A moment, when set, takes precedence over a day count.
    if (logsSinceMoment) {
        return logsSinceMoment;
    }
    if (!logsSinceDays) {
        return std::nullopt;
    }
    const double now = std::chrono::duration<double>(runStart.time_since_epoch()).count();
    // A count of days reaching back past what the type holds keeps everything.
    const double oldest = std::floor(now - *logsSinceDays * SECONDS_PER_DAY);
    // -9.2e18 lies above the int64 minimum, so the cast stays in range; anything earlier is
    // clamped to the minimum.
    constexpr double EARLIEST = -9.2e18;
    return oldest < EARLIEST ? std::numeric_limits<std::int64_t>::min()
                             : static_cast<std::int64_t>(oldest);
}

bool LogSelection::excludes(std::string_view relativePath) const {
    // An empty list excludes nothing; one matching pattern is enough.
    return std::any_of(excludeLogs.begin(), excludeLogs.end(),
                       [&](const GlobPattern& p) { return p.matches(relativePath); });
}

LogSelection readLogSelection(const Json& document) {
    LogSelection selection;
    // A document that is not an object, such as null or an array, gives the default selection,
    // which keeps everything.
    if (!document.is_object()) {
        return selection;
    }
    const auto read = [&](const std::string& key, void (*reader)(const Json&, LogSelection&)) {
        const auto found = document.find(key);
        // An absent key and an explicit null both leave the field at its default.
        if (found != document.end() && !found->is_null()) {
            reader(*found, selection);
        }
    };
    // Settings are checked in this order, so the first bad one in it is the one reported.
    read(LOGS_SINCE, readLogsSince);
    read(MAX_LOG_FILE_BYTES, readMaxLogFileBytes);
    read(EXCLUDE_LOGS, readExcludeLogs);
    return selection;
}

} // namespace tarvimedic
