#include "start_tarvimedic.hpp"

#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/interrupt.hpp"

#include <csignal>

namespace {

// Ctrl+C ends with status 1; SIGTERM, SIGHUP and a lost standard output (SIGPIPE) with the
// conventional 128 + signal.
int stopStatus() {
    const int signal = tarvimedic::stopSignal();
    return signal == 0 || signal == SIGINT ? 1 : 128 + signal;
}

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
        return tarvimedic::interruptRequested() ? stopStatus() : status;
    } catch (const tarvimedic::Interrupted&) {
        return stopStatus();
    }
}
