#include "start_tarvimedic.hpp"

namespace tarvimedic {

int runTarviMedic(int, char**) { return 0; }

} // namespace tarvimedic
