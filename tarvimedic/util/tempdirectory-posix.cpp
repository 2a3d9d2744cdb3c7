/*
 * Lists candidate temporary directories in order: TMPDIR (an empty entry when unset), then /tmp,
 * /var/tmp and /usr/tmp.
 */
#include "tarvimedic/util/tempdirectory.hpp"

#include <cstdlib>

namespace tarvimedic {

std::vector<std::string> temporaryCandidates() {
    const char* tmpdir = std::getenv("TMPDIR");
    return {tmpdir != nullptr ? tmpdir : "", "/tmp", "/var/tmp", "/usr/tmp"};
}

} // namespace tarvimedic
