#include "tarvimedic/net/pipeenginetransport.hpp"

namespace tarvimedic {

std::string PipeEngineTransport::pipePath(const std::string& host) {
    constexpr std::string_view scheme = "npipe://";
    if (!host.starts_with(scheme) || host.size() == scheme.size()) {
        return "";
    }
    std::string path = host.substr(scheme.size());
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

} // namespace tarvimedic
