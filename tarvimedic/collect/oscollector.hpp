#pragma once
// Operating-system facts: the system's name, a one-line platform description and the machine
// type, from a replaceable platform-description source.

#include "tarvimedic/core/collected.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tarvimedic {

// The host's platform-description facility. Each query answers with a string, empty when the
// system cannot tell.
class PlatformInfo {
public:
    virtual ~PlatformInfo() = default;

    // The operating-system name: "Linux", "Windows".
    virtual std::string system() const = 0;
    // One line, parts joined by hyphens, no spaces: Linux-6.1.0-18-amd64-x86_64-with-glibc2.36.
    virtual std::string platform() const = 0;
    // The machine type: "x86_64", "aarch64", "AMD64".
    virtual std::string machine() const = 0;
};

// The platform description of the host this program runs on (uname and the C library's own
// version report on POSIX systems).
class HostPlatformInfo : public PlatformInfo {
public:
    std::string system() const override;
    std::string platform() const override;
    std::string machine() const override;
};

// `parts` joined by hyphens, empty parts left out, every white-space character replaced by "_",
// so that the description stays one word: {"Linux", "6.1.0", "x86_64", "with", "glibc2.36"}
// gives "Linux-6.1.0-x86_64-with-glibc2.36".
std::string joinPlatformParts(const std::vector<std::string>& parts);

class OsCollector : public FactCollector {
public:
    // Uses the host's platform description when `info` is null.
    explicit OsCollector(std::shared_ptr<PlatformInfo> info = nullptr);

    // Collects "os/name", "os/platform" and "hardware/architecture" into `data`, replacing an
    // earlier call's items, and returns them.
    CollectedItems collect() override;

    CollectedItems data;
    std::shared_ptr<PlatformInfo> info;
};

} // namespace tarvimedic
