#include "tarvimedic/util/interrupt.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <stop_token>
#include <string>
#include <system_error>

namespace tarvimedic {
namespace {

TEST(InterruptTest, ARefusedHandlerIsAnErrorNotASilentDefault) {
    // The system never lets a program catch SIGKILL, so sigaction(2) refuses it.
    try {
        installInterruptHandlerFor(SIGKILL);
        FAIL() << "a refused handler was taken for installed";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::invalid_argument);
        EXPECT_NE(std::string(e.what()).find("Cannot install"), std::string::npos) << e.what();
    }
}

// Ctrl+C ends every run of the console, whatever token the run was given.
TEST(InterruptTest, CtrlCReachesARunWithAToken) {
    installInterruptHandler();
    clearInterrupt();
    std::stop_source source;
    const CancellationScope scope(source.get_token());
    EXPECT_FALSE(interruptRequested());
    std::raise(SIGINT);
    EXPECT_TRUE(interruptRequested());
    EXPECT_THROW(throwIfInterrupted(), Interrupted);
    clearInterrupt();
    EXPECT_FALSE(interruptRequested());
}

} // namespace
} // namespace tarvimedic
