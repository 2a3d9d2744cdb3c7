#pragma once
// A scratch directory in the system's location for temporary files (TMPDIR is honoured),
// removed with everything in it when the object goes: normally, by an error or by an interrupt.

#include <string>
#include <vector>

namespace tarvimedic {

// The first of `candidates` that names a directory this process may create files in, made
// absolute; the current directory when none does.
std::string firstUsableDirectory(const std::vector<std::string>& candidates);

// The places for temporary files, in the order they are tried: TMPDIR, /tmp, /var/tmp, /usr/tmp
// on POSIX systems; TMPDIR, TEMP, TMP, the system's temporary directory, C:\TEMP, C:\TMP,
// \TEMP, \TMP on Windows.
std::vector<std::string> temporaryCandidates();

// Where scratch directories go: the first usable of temporaryCandidates(), else the current
// directory.
std::string temporaryLocation();

class TempDirectory {
public:
    // Creates a new uniquely named directory whose name begins with `prefix`, in
    // temporaryLocation().
    explicit TempDirectory(const std::string& prefix = "tarvimedic-");
    ~TempDirectory();

    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    TempDirectory(TempDirectory&& other) noexcept;
    TempDirectory& operator=(TempDirectory&& other) noexcept;

    const std::string& path() const { return _path; }

private:
    // Removes the tree. Entries that even a repair of permissions cannot remove are left, and
    // standard error says which directory stayed and why, so that nothing is left silently.
    void _remove() noexcept;

    std::string _path;
};

} // namespace tarvimedic
