// The platform description on Windows: the system's own version figures (RtlGetVersion, which
// unlike GetVersionEx does not depend on the program's manifest) and the native processor type.

#include "tarvimedic/collect/oscollector.hpp"

#include <optional>
#include <string>

#include <windows.h>

namespace tarvimedic {
namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);

// Looks up RtlGetVersion at run time in the already loaded ntdll module. Absent when the module or
// the export cannot be found, or when the call reports a nonzero status.
std::optional<OSVERSIONINFOEXW> versionFigures() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) {
        return std::nullopt;
    }
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOEXW info{};
    // The size field must be set before the call, so the function knows which structure it may
    // fill.
    info.dwOSVersionInfoSize = sizeof info;
    if (rtlGetVersion == nullptr || rtlGetVersion(&info) != 0) {
        return std::nullopt;
    }
    return info;
}

// The release name, as Windows calls its versions: "10", "11", "8.1", "2019Server", ...
std::string releaseName(const OSVERSIONINFOEXW& info) {
    const bool server = info.wProductType != VER_NT_WORKSTATION;
    const DWORD major = info.dwMajorVersion;
    const DWORD minor = info.dwMinorVersion;
    const DWORD build = info.dwBuildNumber;
    // Windows 10, 11 and the servers from 2016 to 2022 all report 10.0, and only the build tells
    // them apart: build 19045 gives "10", build 22621 gives "11".
    if (major == 10 && minor == 0) {
        if (server) {
            // Server builds from 20348 give "2022Server", builds from 17763 give "2019Server", and
            // earlier ones give "2016Server".
            return build >= 20348 ? "2022Server" : build >= 17763 ? "2019Server" : "2016Server";
        }
        return build >= 22000 ? "11" : "10";
    }
    if (major == 6) {
        static const char* const WORKSTATION[] = {"Vista", "7", "8", "8.1"};
        static const char* const SERVER[] = {"2008Server", "2008ServerR2", "2012Server",
                                             "2012ServerR2"};
        // The minor version indexes the tables directly, so 6.1 gives "7" or "2008ServerR2". A 6.x
        // with a higher minor falls through to the plain numbers.
        if (minor <= 3) {
            return server ? SERVER[minor] : WORKSTATION[minor];
        }
    }
    // Any other version is reported as its numbers, for example "5.1".
    return std::to_string(major) + "." + std::to_string(minor);
}

} // namespace

std::string HostPlatformInfo::system() const {
    return "Windows";
}

std::string HostPlatformInfo::machine() const {
    SYSTEM_INFO info{};
    ::GetNativeSystemInfo(&info);
    // Only these three architectures have names; any other processor type yields an empty string.
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
        return "AMD64";
    case PROCESSOR_ARCHITECTURE_ARM64:
        return "ARM64";
    case PROCESSOR_ARCHITECTURE_INTEL:
        return "x86";
    default:
        return "";
    }
}

// "Windows-10-10.0.19045-SP0": system, release, version, service-pack level.
std::string HostPlatformInfo::platform() const {
    const auto info = versionFigures();
    if (!info) {
        return "";
    }
    // The build number completes the version, giving for example "10.0.19045".
    const std::string version = std::to_string(info->dwMajorVersion) + "." +
                                std::to_string(info->dwMinorVersion) + "." +
                                std::to_string(info->dwBuildNumber);
    return joinPlatformParts(
        {system(), releaseName(*info), version, "SP" + std::to_string(info->wServicePackMajor)});
}

} // namespace tarvimedic
