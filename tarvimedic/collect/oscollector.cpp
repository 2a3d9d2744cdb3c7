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
    data.emplace_back("os/name", info->system());
    data.emplace_back("os/platform", info->platform());
    data.emplace_back("hardware/architecture", info->machine());
    return data;
}

} // namespace tarvimedic
