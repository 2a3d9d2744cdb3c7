#pragma once
// Dates and date-times in ISO 8601's extended form, as people write them in settings:
// "2026-12-01", "2026-12-01T08:00", "2026-12-01T08:00:00", with an optional fraction of a
// second (".5") and an optional zone ("Z", "+02:00", "-0500", "+02"). A space may stand for
// the "T". Without a zone the moment is a local time.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvimedic {

struct IsoDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // Minutes east of UTC; none for a local time.
    std::optional<int> utcOffsetMinutes;
};

// The date or date-time that `text` writes, or none when it is not one of the forms above or
// names no real day or time (2026-02-30, 24:00, 08:60). The fraction of a second is dropped.
std::optional<IsoDateTime> parseIsoDateTime(std::string_view text);

// Seconds since the epoch of `moment`: by its zone when it has one, otherwise by the system's
// rules for local time. None when the system cannot place a local time.
std::optional<std::int64_t> epochSeconds(const IsoDateTime& moment);

} // namespace tarvimedic
