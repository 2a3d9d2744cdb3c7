/*
 * Tests parseIsoDateTime and epochSeconds under a fixed zone two hours east of UTC. Dates and
 * date-times without an offset are read as local time, and 'Z' or a numeric offset gives an
 * absolute moment. Any text outside the accepted forms comes back empty.
 */
#include "tarvimedic/util/isotime.hpp"

#include <gtest/gtest.h>

#include "support/scopedtimezone.hpp"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace tarvimedic {
namespace {

// Runs the test in a zone two hours east of UTC without daylight saving ("UTC-2" in POSIX's
// inverted notation) and restores the earlier one.
class IsoTimeTest : public ::testing::Test {
private:
    // A member, so the zone is in place before each test body runs.
    test::ScopedTimeZone _zone{"UTC-2"};
};

// 2026-12-01T00:00:00Z
constexpr std::int64_t DECEMBER_FIRST_UTC = 1796083200;

struct MomentCase {
    std::string text;
    std::optional<std::int64_t> seconds; // none: refused
};

TEST_F(IsoTimeTest, ReadsDatesAndDateTimesAsMoments) {
    const std::int64_t hour = 3600;
    // Worked offsets: 08:00 local at UTC+2 is 06:00Z, six hours after UTC midnight; 08:00-0530 is
    // 13:30Z; 08:00+01 is 07:00Z. Fractions with '.' or ',' are dropped, so "30,5" gives 30
    // seconds. The 2024-02-29 local midnight is 22:00 UTC on the 28th, and 2026-02-29 is refused
    // because 2026 is not a leap year.
    const std::vector<MomentCase> cases = {
        {"2026-12-01", DECEMBER_FIRST_UTC - 2 * hour}, // local midnight
        {"2026-12-01T08:00", DECEMBER_FIRST_UTC + 6 * hour},
        {"2026-12-01T08:00:00", DECEMBER_FIRST_UTC + 6 * hour},
        {"2026-12-01 08:00:00", DECEMBER_FIRST_UTC + 6 * hour},
        {"2026-12-01T08:00:00Z", DECEMBER_FIRST_UTC + 8 * hour},
        {"2026-12-01T08:00:00.750Z", DECEMBER_FIRST_UTC + 8 * hour},
        {"2026-12-01T08:00:30,5Z", DECEMBER_FIRST_UTC + 8 * hour + 30},
        {"2026-12-01T08:00:00+02:00", DECEMBER_FIRST_UTC + 6 * hour},
        {"2026-12-01T08:00:00-0530", DECEMBER_FIRST_UTC + 13 * hour + 1800},
        {"2026-12-01T08:00+01", DECEMBER_FIRST_UTC + 7 * hour},
        {"2024-02-29", 1709157600},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
        {"2026-12-1", std::nullopt},
        {"26-12-01", std::nullopt},
        {"2026/12/01", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-02-29", std::nullopt},
        {"2026-04-31", std::nullopt},
        {"2026-12-01T", std::nullopt},
        {"2026-12-01T24:00", std::nullopt},
        {"2026-12-01T08:60", std::nullopt},
        {"2026-12-01T08:00:61", std::nullopt},
        {"2026-12-01T08", std::nullopt},
        {"2026-12-01T08:00:00.", std::nullopt},
        {"2026-12-01T08:00:00+2", std::nullopt},
        {"2026-12-01T08:00:00+24:00", std::nullopt},
        {"2026-12-01T08:00:00Zx", std::nullopt},
        {"2026-12-01x", std::nullopt},
        {" 2026-12-01", std::nullopt},
    };
    for (const MomentCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<IsoDateTime> moment = parseIsoDateTime(c.text);
        ASSERT_EQ(moment.has_value(), c.seconds.has_value());
        if (moment) {
            // Compared only when a moment exists; the ASSERT above already ends the test if
            // acceptance differs from the expectation.
            EXPECT_EQ(epochSeconds(*moment), c.seconds);
        }
    }
}

} // namespace
} // namespace tarvimedic
