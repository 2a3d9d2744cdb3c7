#include "tarvimedic/net/proxy.hpp"

namespace tarvimedic {

// POSIX systems have no system-wide proxy setting of their own: the variables are the setting.
std::optional<ProxyChoice> systemProxyFor(const std::string&) {
    return std::nullopt;
}

} // namespace tarvimedic
