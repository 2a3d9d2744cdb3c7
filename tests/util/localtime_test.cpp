#include "tarvimedic/util/localtime.hpp"

#include <gtest/gtest.h>

#include "support/scopedtimezone.hpp"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tarvimedic {
namespace {

// Runs the test in the time zone "UTC" and restores the earlier one.
class LocalTimeTest : public ::testing::Test {
private:
    test::ScopedTimeZone _zone{"UTC"};
};

TEST_F(LocalTimeTest, GivesTheCalendarFieldsOfAMoment) {
    const std::tm local = localTime(1709647629);
    EXPECT_EQ(local.tm_year + 1900, 2024);
    EXPECT_EQ(local.tm_mon + 1, 3);
    EXPECT_EQ(local.tm_mday, 5);
    EXPECT_EQ(local.tm_hour, 14);
    EXPECT_EQ(local.tm_min, 7);
    EXPECT_EQ(local.tm_sec, 9);
}

// A moment whose year does not fit the calendar fields is an error, never a zeroed date (which
// would name an archive "1900-01-00").
TEST_F(LocalTimeTest, AMomentOutOfRangeIsAnError) {
    for (const std::time_t t :
         {std::numeric_limits<std::time_t>::max(), std::numeric_limits<std::time_t>::min()}) {
        SCOPED_TRACE(t);
        try {
            const std::tm local = localTime(t);
            ADD_FAILURE() << "converted to year " << local.tm_year + 1900;
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::value_too_large) << e.what();
        }
    }
}

} // namespace
} // namespace tarvimedic
