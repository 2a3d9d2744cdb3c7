#pragma once
// How many threads parallel work may use.

namespace tarvimedic {

// The CPUs this process may run on (its affinity mask, so that `taskset` counts), at least 1.
unsigned usableCpuCount();

// Worker threads for parallel work: the environment setting TARVIMEDIC_THREADS when it holds a
// number from 1 to 256, otherwise the usable CPUs, lowered to `buildLimit` when that is not 0.
unsigned workerThreadCount(unsigned buildLimit);

} // namespace tarvimedic
