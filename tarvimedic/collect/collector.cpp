/*
 * Builds the collected-data tree for one run. The constructor puts host collectors in place of a
 * null OS or hardware collector and refuses a missing installation collector. collectData feeds
 * each collector's items into a fresh NestedData in a fixed order: OS, then hardware, then
 * installation. A later item at the same path therefore overwrites an earlier one. Cancellation
 * and bad-input errors from any collector are rethrown as the program's own error types.
 */
#include "tarvimedic/collect/collector.hpp"

#include "tarvimedic/util/defaultifnone.hpp"

#include "tarvimedic/collect/oscollector.hpp"
#include "tarvimedic/collect/systemcollector.hpp"
#include "tarvimedic/core/errors.hpp"

#include <stdexcept>

namespace tarvimedic {

Collector::Collector(std::shared_ptr<FactCollector> osCollector,
                     std::shared_ptr<FactCollector> sysCollector,
                     std::shared_ptr<InstallationCollector> tarviCollector)
    : osCollector(defaultIfNone<OsCollector>(std::move(osCollector)))
    , sysCollector(defaultIfNone<SystemCollector>(std::move(sysCollector)))
    , tarviCollector(std::move(tarviCollector)) {
    // The member is checked rather than the parameter, because the parameter was already moved
    // from in the initializer list.
    if (!this->tarviCollector) {
        throw std::invalid_argument("The collection driver needs an installation collector");
    }
}

Collector::Collector(std::shared_ptr<InstallationCollector> tarviCollector)
    : Collector(nullptr, nullptr, std::move(tarviCollector)) {}

NestedData Collector::collectData(const Locations& tarviDirs, bool autoSearch) {
    try {
        NestedData tree;
        tree.insertData(osCollector->collect());
        tree.insertData(sysCollector->collect());
        tree.insertData(tarviCollector->collect(tarviDirs, autoSearch));
        return tree;
    } catch (const OperationCanceledException&) {
        // The wrapper takes its message from a default-constructed instance of itself and keeps
        // the caught exception as its cause.
        throw TarviInstallNotFoundError(TarviInstallNotFoundError().what(),
                                        std::current_exception());
    } catch (const BadInputError&) {
        throw TarviCollectionError(TarviCollectionError().what(), std::current_exception());
    }
}

} // namespace tarvimedic
