#include "tarvimedic/tarvicollectornix.hpp"

namespace tarvimedic {

namespace {

// TODO(local): use LOCAL_INSTALLATION_TYPE from inputvalidator.hpp once it is on main.
constexpr std::string_view LOCAL_TYPE = "local";

} // namespace

bool TarviCollectorNix::isItMe(const std::string& installType) {
    return isItMeOn(FileSystem().osname, installType);
}

bool TarviCollectorNix::isItMeOn(const std::string& osname, const std::string& installType) {
    return osname.find("posix") != std::string::npos && installType == LOCAL_TYPE;
}

std::string TarviCollectorNix::_getDefaultTarviDir() {
    return std::string(DEFAULT_TARVI_DIRECTORY_LINUX);
}

} // namespace tarvimedic
