#pragma once
// The collection driver: fills a new collected-data tree from the operating-system facts, the
// hardware facts and the installation collector of the run, in that order.

#include "tarvimedic/collect/nesteddata.hpp"
#include "tarvimedic/core/collected.hpp"

#include <memory>

namespace tarvimedic {

class Collector {
public:
    // A null `osCollector` or `sysCollector` is replaced by a new OsCollector or
    // SystemCollector. `tarviCollector` is required (std::invalid_argument when null).
    Collector(std::shared_ptr<FactCollector> osCollector,
              std::shared_ptr<FactCollector> sysCollector,
              std::shared_ptr<InstallationCollector> tarviCollector);
    // The host's own OS and hardware collectors with `tarviCollector`.
    explicit Collector(std::shared_ptr<InstallationCollector> tarviCollector);

    // A new tree with the items of the three collectors. An OperationCanceledException becomes
    // TarviInstallNotFoundError, a BadInputError becomes TarviCollectionError, both with the
    // caught error as `inner`; every other error passes unchanged. A partly filled tree is
    // dropped.
    NestedData collectData(const Locations& tarviDirs, bool autoSearch = true);

    std::shared_ptr<FactCollector> osCollector;
    std::shared_ptr<FactCollector> sysCollector;
    std::shared_ptr<InstallationCollector> tarviCollector;
};

} // namespace tarvimedic
