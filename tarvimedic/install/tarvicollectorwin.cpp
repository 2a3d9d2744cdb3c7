/*
 * Recognises a local installation on a Windows host and gives it the Windows default directory;
 * isItMe reads the host's osname and hands it to isItMeOn.
 */
#include "tarvimedic/install/tarvicollectorwin.hpp"

#include "tarvimedic/core/startparams.hpp"
#include "tarvimedic/util/defaultifnone.hpp"

namespace tarvimedic {

bool TarviCollectorWin::isItMe(const std::string& installType) {
    return isItMeOn(FileSystem().osname, installType);
}

bool TarviCollectorWin::isItMeOn(const std::string& osname, const std::string& installType) {
    // A substring test: any osname containing "nt" anywhere qualifies, together with an
    // installation type exactly equal to LOCAL_INSTALLATION_TYPE.
    return osname.find("nt") != std::string::npos && installType == LOCAL_INSTALLATION_TYPE;
}

std::string TarviCollectorWin::_getDefaultTarviDir() {
    return std::string(DEFAULT_TARVI_DIRECTORY_WINDOWS);
}

} // namespace tarvimedic
