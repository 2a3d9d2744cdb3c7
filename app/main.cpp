#include "start_tarvimedic.hpp"

#include "tarvimedic/core/errors.hpp"

int main(int argc, char** argv) {
    try {
        switch (tarvimedic::runTarviMedic(argc, argv)) {
        case tarvimedic::Outcome::done:
            return 0;
        case tarvimedic::Outcome::usageError:
            return 2;
        case tarvimedic::Outcome::startupError:
            return 255;
        }
    } catch (const tarvimedic::Interrupted&) {
        return 1;
    }
    return 0;
}
