#pragma once
// The local installation collector for POSIX hosts.

#include "tarvimedic/install/tarvicollectorlocal.hpp"

namespace tarvimedic {

class TarviCollectorNix : public TarviCollectorLocal {
public:
    using TarviCollectorLocal::TarviCollectorLocal;

    // Yes for the installation type "local" when a new FileSystem's `osname` contains
    // "posix".
    static bool isItMe(const std::string& installType);
    // The same question for a host whose facade reports `osname`.
    static bool isItMeOn(const std::string& osname, const std::string& installType);

    // DEFAULT_TARVI_DIRECTORY_LINUX.
    std::string _getDefaultTarviDir() override;
};

} // namespace tarvimedic
