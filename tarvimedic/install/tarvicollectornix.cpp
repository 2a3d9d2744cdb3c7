/*
 * Recognises a local installation on a POSIX host and gives it the Linux default directory; isItMe
 * reads the host's osname and hands it to isItMeOn.
 */
#include "tarvimedic/install/tarvicollectornix.hpp"

#include "tarvimedic/core/startparams.hpp"
#include "tarvimedic/util/defaultifnone.hpp"

namespace tarvimedic {

bool TarviCollectorNix::isItMe(const std::string& installType) {
    return isItMeOn(FileSystem().osname, installType);
}

bool TarviCollectorNix::isItMeOn(const std::string& osname, const std::string& installType) {
    // A substring test: any osname containing "posix" qualifies, but the installation type must
    // equal LOCAL_INSTALLATION_TYPE exactly.
    return osname.find("posix") != std::string::npos && installType == LOCAL_INSTALLATION_TYPE;
}

std::string TarviCollectorNix::_getDefaultTarviDir() {
    return std::string(DEFAULT_TARVI_DIRECTORY_LINUX);
}

} // namespace tarvimedic
