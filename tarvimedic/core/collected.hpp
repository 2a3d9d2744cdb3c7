#pragma once
// What collectors hand to the collection driver: ordered lists of (path, value) items.

#include "tarvimedic/util/json.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvimedic {

// A slash-separated path in the collected-data tree and the value to store there.
using CollectedItem = std::pair<std::string, Json>;
using CollectedItems = std::vector<CollectedItem>;

// Installation locations: directory paths or container names; absent when none were given.
using Locations = std::optional<std::vector<std::string>>;

// A collector of host facts (operating system, hardware).
class FactCollector {
public:
    virtual ~FactCollector() = default;
    virtual CollectedItems collect() = 0;
};

// A collector of one installation: the files it names and what it learns about them.
class InstallationCollector {
public:
    virtual ~InstallationCollector() = default;
    virtual CollectedItems collect(const Locations& tarviLocations, bool autoSearch) = 0;
};

} // namespace tarvimedic
