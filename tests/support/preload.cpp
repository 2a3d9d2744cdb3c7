#include "support/preload.hpp"

#include <string_view>

#include <link.h>

namespace tarvimedic::test {
namespace {

// The shared sanitizer runtime loaded in this process (the binary under test is built the same
// way), if any, for the head of LD_PRELOAD.
std::string sanitizerRuntime() {
    std::string found;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const std::string_view base = name.substr(name.rfind('/') + 1);
            for (const std::string_view runtime : {"libasan.so", "libtsan.so"}) {
                if (base.starts_with(runtime)) {
                    *static_cast<std::string*>(data) = std::string(name);
                    return 1;
                }
            }
            return 0;
        },
        &found);
    return found;
}

} // namespace

std::string preloadAfterSanitizerRuntime(const std::string& library) {
    const std::string runtime = sanitizerRuntime();
    return runtime.empty() ? library : runtime + ":" + library;
}

} // namespace tarvimedic::test
