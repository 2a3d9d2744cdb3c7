#pragma once
// The built TarviMedic binary copied into a directory of its own, as an administrator would
// place it: its archive and configuration file live beside it. Runs get TMPDIR pointed at a
// second directory, so that tests can see that no scratch directory is left behind.

#include "support/process.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <string>
#include <vector>

namespace tarvimedic::test {

// True when the binary under test is the portable build's: statically linked, so it has no
// dynamic section and ignores LD_PRELOAD.
#ifdef TARVIMEDIC_PORTABLE_BUILD
constexpr bool PORTABLE_BUILD = true;
#else
constexpr bool PORTABLE_BUILD = false;
#endif

class InstalledBinary {
public:
    InstalledBinary();

    // The directory that holds the executable (the output directory of its runs).
    const std::string& dir() const { return _exeDir.path(); }
    const std::string& exe() const { return _exe; }
    const std::string& tmpDir() const { return _tmpDir.path(); }

    // Runs the binary with `args`, feeding `stdinText`.
    ProcessResult run(const std::vector<std::string>& args,
                      const std::string& stdinText = "") const;
    // Runs with full control over the options (argv[0] is filled in; TMPDIR too unless the
    // options set it).
    ProcessResult run(ProcessOptions options) const;

    // Names of the entries left in the TMPDIR of the runs.
    std::vector<std::string> tmpLeftovers() const;
    // Names of the files in the executable's directory that look like archives.
    std::vector<std::string> archives() const;

private:
    TempDirectory _exeDir;
    TempDirectory _tmpDir;
    std::string _exe;
};

// Splits output into lines (without line ends); a last line without a line end counts too.
std::vector<std::string> lines(const std::string& text);

} // namespace tarvimedic::test
