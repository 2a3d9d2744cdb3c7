#pragma once
// A scratch directory in the system's location for temporary files (TMPDIR is honoured),
// removed with everything in it when the object goes: normally, by an error or by an interrupt.

#include <string>

namespace tarvimedic {

class TempDirectory {
public:
    // Creates a new uniquely named directory whose name begins with `prefix`.
    explicit TempDirectory(const std::string& prefix = "tarvimedic-");
    ~TempDirectory();

    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    TempDirectory(TempDirectory&& other) noexcept;
    TempDirectory& operator=(TempDirectory&& other) noexcept;

    const std::string& path() const { return _path; }

private:
    void _remove() noexcept;

    std::string _path;
};

} // namespace tarvimedic
