/*
 * Turns the run's outcome into the process exit status, and lets a stop request override it,
 * whether it ends the run as an Interrupted exception or is only noticed after the run has
 * returned.
 */
#include "start_tarvimedic.hpp"

#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/interrupt.hpp"

namespace {

// done gives 0, usageError 2 and startupError 255.
int outcomeStatus(tarvimedic::Outcome outcome) {
    switch (outcome) {
    case tarvimedic::Outcome::done:
        return 0;
    case tarvimedic::Outcome::usageError:
        return 2;
    case tarvimedic::Outcome::startupError:
        return 255;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const int status = outcomeStatus(tarvimedic::runTarviMedic(argc, argv));
        // A stop that arrived after the last checkpoint still decides the status.
        return tarvimedic::interruptRequested() ? tarvimedic::stopExitStatus() : status;
    } catch (const tarvimedic::Interrupted&) {
        return tarvimedic::stopExitStatus();
    }
}
