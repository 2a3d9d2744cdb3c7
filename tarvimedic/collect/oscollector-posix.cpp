// The platform description on POSIX systems: uname for the system, release and machine, and on
// GNU systems the C library's own name and version.

#include "tarvimedic/collect/oscollector.hpp"

#include <optional>

#include <sys/utsname.h>
#include <unistd.h>

namespace tarvimedic {
namespace {

std::optional<struct utsname> unameFigures() {
    struct utsname names {};
    if (::uname(&names) != 0) {
        return std::nullopt;
    }
    return names;
}

// "glibc2.36": the C library's name and version run together, or empty when the library does
// not report them (confstr answers "glibc 2.36").
std::string libcNameAndVersion() {
#ifdef _CS_GNU_LIBC_VERSION
    char text[128] = {};
    const std::size_t length = ::confstr(_CS_GNU_LIBC_VERSION, text, sizeof text);
    if (length == 0 || length > sizeof text) {
        return {};
    }
    std::string joined;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c != ' ') {
            joined += *c;
        }
    }
    return joined;
#else
    return {};
#endif
}

} // namespace

std::string HostPlatformInfo::system() const {
    const auto names = unameFigures();
    return names ? names->sysname : "";
}

std::string HostPlatformInfo::machine() const {
    const auto names = unameFigures();
    return names ? names->machine : "";
}

std::string HostPlatformInfo::platform() const {
    const auto names = unameFigures();
    if (!names) {
        return {};
    }
    std::vector<std::string> parts{names->sysname, names->release, names->machine};
    if (const std::string libc = libcNameAndVersion(); !libc.empty()) {
        parts.emplace_back("with");
        parts.push_back(libc);
    }
    return joinPlatformParts(parts);
}

} // namespace tarvimedic
