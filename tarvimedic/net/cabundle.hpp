#pragma once
// The system's trusted CA certificates for the upload. A portable binary cannot rely on a CA
// path compiled into libcurl or OpenSSL (each distribution keeps its bundle elsewhere), so the
// well-known places of the major distributions are tried in order and the first that exists
// is used. Without one, the upload fails with a clear error; verification is never dropped.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvimedic {

// A place where CA certificates are kept: one PEM file holding them all, or a directory of
// PEM files named by their subject hash (OpenSSL's c_rehash layout).
struct CaBundle {
    enum class Kind { file, directory };
    Kind kind = Kind::file;
    std::string path;

    bool operator==(const CaBundle&) const = default;
};

// Debian, Ubuntu, Alpine and Gentoo; RHEL, Fedora and CentOS; SUSE; RHEL's extracted trust
// store; macOS and the BSDs, some minimal images; then the hashed directory.
const std::vector<CaBundle>& systemCaCandidates();

// The first of `candidates` that exists below `root` (empty: the real root): a file candidate
// must be a non-empty regular file (symbolic links followed), a directory candidate a
// directory. The path returned is `root` followed by the candidate's path.
std::optional<CaBundle>
findCaBundle(const std::string& root = "",
             const std::vector<CaBundle>& candidates = systemCaCandidates());

// No trusted CA certificates anywhere on the host: nothing could check the portal's identity.
class NoCaBundleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// findCaBundle, or NoCaBundleError naming every place that was looked at.
CaBundle requireCaBundle(const std::string& root = "",
                         const std::vector<CaBundle>& candidates = systemCaCandidates());

} // namespace tarvimedic
