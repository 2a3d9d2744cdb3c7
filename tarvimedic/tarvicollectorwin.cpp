#include "tarvimedic/tarvicollectorwin.hpp"

namespace tarvimedic {

namespace {

// TODO(local): use LOCAL_INSTALLATION_TYPE from inputvalidator.hpp once it is on main.
constexpr std::string_view LOCAL_TYPE = "local";

} // namespace

bool TarviCollectorWin::isItMe(const std::string& installType) {
    return isItMeOn(FileSystem().osname, installType);
}

bool TarviCollectorWin::isItMeOn(const std::string& osname, const std::string& installType) {
    return osname.find("nt") != std::string::npos && installType == LOCAL_TYPE;
}

std::string TarviCollectorWin::_getDefaultTarviDir() {
    return std::string(DEFAULT_TARVI_DIRECTORY_WINDOWS);
}

} // namespace tarvimedic
