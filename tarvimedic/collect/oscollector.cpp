#include "tarvimedic/collect/oscollector.hpp"

#include "tarvimedic/util/defaultifnone.hpp"

#include <cctype>

namespace tarvimedic {

std::string joinPlatformParts(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) {
        if (part.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += '-';
        }
        for (const char c : part) {
            joined += std::isspace(static_cast<unsigned char>(c)) ? '_' : c;
        }
    }
    return joined;
}

OsCollector::OsCollector(std::shared_ptr<PlatformInfo> info)
    : info(defaultIfNone<HostPlatformInfo>(std::move(info))) {}

CollectedItems OsCollector::collect() {
    // Each call collects anew, so that a second run does not repeat the first run's items.
    data = {{"os/name", info->system()},
            {"os/platform", info->platform()},
            {"hardware/architecture", info->machine()}};
    return data;
}

} // namespace tarvimedic
