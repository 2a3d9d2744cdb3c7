/*
 * Parses the ISO 8601 extended forms that the header lists into an IsoDateTime, and turns one into
 * seconds since the epoch. A Cursor consumes the text from its front. readDate runs first;
 * readTime and then readZone run only when a 'T' or a space follows the date. Each writes its
 * fields into the same IsoDateTime, and the parse succeeds only when no text is left over.
 */
#include "tarvimedic/util/isotime.hpp"

#include "tarvimedic/util/localtime.hpp"

#include <chrono>
#include <ctime>

namespace tarvimedic {
namespace {

// Reads text from the front of a view, field by field.
class Cursor {
public:
    explicit Cursor(std::string_view text)
        : _text(text) {}

    bool atEnd() const { return _text.empty(); }
    bool peek(char c) const { return !_text.empty() && _text.front() == c; }
    bool take(char c) {
        if (!peek(c)) {
            return false;
        }
        _text.remove_prefix(1);
        return true;
    }
    // Exactly `width` decimal digits.
    std::optional<int> number(std::size_t width) {
        // Nothing is consumed when fewer than `width` characters remain or one of them is not a
        // digit, so a failed read leaves the cursor where it was.
        if (_text.size() < width) {
            return std::nullopt;
        }
        int value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const char c = _text[i];
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
        _text.remove_prefix(width);
        return value;
    }
    // One or more decimal digits, whatever they say.
    bool skipDigits() {
        // Consumes every leading digit and reports whether there was at least one; the digits'
        // value is never looked at.
        std::size_t n = 0;
        while (n < _text.size() && _text[n] >= '0' && _text[n] <= '9') {
            ++n;
        }
        _text.remove_prefix(n);
        return n > 0;
    }

private:
    std::string_view _text;
};

// Exactly `width` digits followed by `separator`.
std::optional<int> fieldThen(Cursor& in, std::size_t width, char separator) {
    const std::optional<int> value = in.number(width);
    // The separator is tried only after the digits read; when it is missing the digits stay
    // consumed, but every caller then fails the whole parse.
    return value && in.take(separator) ? value : std::nullopt;
}

bool readDate(Cursor& in, IsoDateTime& out) {
    const auto year = fieldThen(in, 4, '-');
    const auto month = year ? fieldThen(in, 2, '-') : std::nullopt;
    const auto day = month ? in.number(2) : std::nullopt;
    if (!day) {
        return false;
    }
    using namespace std::chrono;
    // ok() checks that the month is 1 to 12 and that the day exists in that month and year:
    // 2024-02-29 passes, 2026-02-30 fails.
    const year_month_day date{std::chrono::year(*year), std::chrono::month(unsigned(*month)),
                              std::chrono::day(unsigned(*day))};
    out.year = *year;
    out.month = *month;
    out.day = *day;
    return date.ok();
}

bool readTime(Cursor& in, IsoDateTime& out) {
    const auto hour = fieldThen(in, 2, ':');
    const auto minute = hour ? in.number(2) : std::nullopt;
    if (!minute) {
        return false;
    }
    // Seconds default to zero, so "08:00" reads as 08:00:00; a fraction is accepted only after
    // seconds, and its digits are skipped, not stored.
    std::optional<int> second = 0;
    if (in.take(':')) {
        second = in.number(2);
        if (!second) {
            return false;
        }
        if ((in.take('.') || in.take(',')) && !in.skipDigits()) {
            return false;
        }
    }
    out.hour = *hour;
    out.minute = *minute;
    out.second = *second;
    // 24:00, 08:60 and a leap second :60 are all refused; the fields written above are then
    // discarded with the whole moment.
    return *hour < 24 && *minute < 60 && *second < 60;
}

bool readZone(Cursor& in, IsoDateTime& out) {
    if (in.take('Z')) {
        out.utcOffsetMinutes = 0;
        return true;
    }
    const int sign = in.take('+') ? 1 : in.take('-') ? -1 : 0;
    if (sign == 0) {
        return true; // a local time
    }
    const auto hours = in.number(2);
    if (!hours) {
        return false;
    }
    std::optional<int> minutes = 0;
    // Minutes are read after a colon or whenever text remains: "+02" gives 0, "+0530" and "+05:30"
    // give 30, and "+02x" fails on the non-digits.
    if (in.take(':') || !in.atEnd()) {
        minutes = in.number(2);
    }
    if (!minutes || *hours > 23 || *minutes > 59) {
        return false;
    }
    // Worked: "-05:00" gives -1 * (5 * 60 + 0) = -300.
    out.utcOffsetMinutes = sign * (*hours * 60 + *minutes);
    return true;
}

} // namespace

std::optional<IsoDateTime> parseIsoDateTime(std::string_view text) {
    Cursor in(text);
    IsoDateTime moment;
    if (!readDate(in, moment)) {
        return std::nullopt;
    }
    // Without 'T' or a space the moment keeps 00:00:00 and no offset, a local midnight; a zone is
    // read only after a time, so "2026-12-01Z" fails the end check.
    if (in.take('T') || in.take(' ')) {
        if (!readTime(in, moment) || !readZone(in, moment)) {
            return std::nullopt;
        }
    }
    if (!in.atEnd()) {
        return std::nullopt;
    }
    return moment;
}

std::optional<std::int64_t> epochSeconds(const IsoDateTime& moment) {
    if (!moment.utcOffsetMinutes) {
        std::tm local{};
        // std::tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11;
        // tm_isdst -1 leaves daylight saving to the system's rules.
        local.tm_year = moment.year - 1900;
        local.tm_mon = moment.month - 1;
        local.tm_mday = moment.day;
        local.tm_hour = moment.hour;
        local.tm_min = moment.minute;
        local.tm_sec = moment.second;
        local.tm_isdst = -1;
        return localMoment(local);
    }
    using namespace std::chrono;
    const sys_days days{year_month_day{std::chrono::year(moment.year),
                                       std::chrono::month(unsigned(moment.month)),
                                       std::chrono::day(unsigned(moment.day))}};
    // Subtracting the offset turns the wall time into UTC: 08:00 at +02:00 becomes 06:00 UTC.
    const auto utc = days + hours(moment.hour) + minutes(moment.minute) + seconds(moment.second) -
                     minutes(*moment.utcOffsetMinutes);
    return duration_cast<seconds>(utc.time_since_epoch()).count();
}

} // namespace tarvimedic
