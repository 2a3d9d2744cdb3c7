#pragma once
// The local installation collector for Windows hosts.

#include "tarvimedic/install/tarvicollectorlocal.hpp"

namespace tarvimedic {

class TarviCollectorWin : public TarviCollectorLocal {
public:
    using TarviCollectorLocal::TarviCollectorLocal;

    // Yes for the installation type "local" when a new FileSystem's `osname` contains
    // "nt".
    static bool isItMe(const std::string& installType);
    // The same question for a host whose facade reports `osname`.
    static bool isItMeOn(const std::string& osname, const std::string& installType);

    // DEFAULT_TARVI_DIRECTORY_WINDOWS.
    std::string _getDefaultTarviDir() override;
};

} // namespace tarvimedic
