/*
 * Checks the fixed installation types and the number prompt, whose retries and confirmation are
 * compared by the exact text written to standard output.
 */
#include "start_tarvimedic.hpp"

#include "support/stdinfeed.hpp"
#include "tarvimedic/core/errors.hpp"

#include <gtest/gtest.h>

namespace tarvimedic {
namespace {

TEST(StartTarviMedicTest, InstallTypeConstants) {
    EXPECT_EQ(getConstantInstallType("local"), "local");
    EXPECT_EQ(getConstantInstallType("docker"), "docker");
    // Matching is exact: another case, the empty string or an unknown name throws BadInputError
    // naming the value.
    for (const std::string other : {"Local", "DOCKER", "", "cloud"}) {
        SCOPED_TRACE(other);
        try {
            getConstantInstallType(other);
            FAIL() << "no error";
        } catch (const BadInputError& e) {
            EXPECT_EQ(std::string(e.what()), "Installation type " + other + " is not supported");
        }
    }
}

TEST(StartTarviMedicTest, TicketIntakeReturnsTheDigitsAsTyped) {
    // The first line holds a letter and is refused; the next two are the entry and its
    // confirmation, and the leading zeros survive.
    test::StdinFeed feed("12a4\n0012\n0012\n");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(promptForTicketNumber(), "0012");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Please enter your Support Ticket Number, excluding the '#' prefix: "
              "Ticket Number is invalid!\nPlease try again.\n"
              "Please enter your Support Ticket Number, excluding the '#' prefix: "
              "Please confirm your Ticket Number: ");
}

} // namespace
} // namespace tarvimedic
