/*
 * Finds the first usable CA location among fixed candidates. Each candidate path is prefixed with
 * a root and checked by usable, and the first match is returned with the prefixed path.
 * requireCaBundle turns no match into an error that lists every path tried.
 */
#include "tarvimedic/net/cabundle.hpp"

#include <filesystem>
#include <system_error>

namespace tarvimedic {
namespace {

namespace stdfs = std::filesystem;

bool usable(const CaBundle& candidate, const std::string& path) {
    std::error_code error;
    if (candidate.kind == CaBundle::Kind::directory) {
        return stdfs::is_directory(path, error);
    }
    // An empty file trusts nothing; the next place may well hold the real bundle.
    return stdfs::is_regular_file(path, error) && stdfs::file_size(path, error) > 0 && !error;
}

} // namespace

const std::vector<CaBundle>& systemCaCandidates() {
    // Files come before the hashed directory, so a single bundle wins whenever one exists.
    static const std::vector<CaBundle> candidates = {
        {CaBundle::Kind::file, "/etc/ssl/certs/ca-certificates.crt"},
        {CaBundle::Kind::file, "/etc/pki/tls/certs/ca-bundle.crt"},
        {CaBundle::Kind::file, "/etc/ssl/ca-bundle.pem"},
        {CaBundle::Kind::file, "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
        {CaBundle::Kind::file, "/etc/ssl/cert.pem"},
        {CaBundle::Kind::directory, "/etc/ssl/certs"},
    };
    return candidates;
}

std::optional<CaBundle> findCaBundle(const std::string& root,
                                     const std::vector<CaBundle>& candidates) {
    for (const CaBundle& candidate : candidates) {
        // Plain concatenation: root "/mnt/host" gives "/mnt/host/etc/ssl/cert.pem", and an empty
        // root leaves the path as listed.
        const std::string path = root + candidate.path;
        if (usable(candidate, path)) {
            return CaBundle{candidate.kind, path};
        }
    }
    return std::nullopt;
}

CaBundle requireCaBundle(const std::string& root, const std::vector<CaBundle>& candidates) {
    if (std::optional<CaBundle> bundle = findCaBundle(root, candidates)) {
        return *bundle;
    }
    std::string places;
    for (const CaBundle& candidate : candidates) {
        places += (places.empty() ? "" : ", ") + root + candidate.path;
    }
    throw NoCaBundleError("No trusted CA certificates found on this system (looked for " + places +
                          "), so the portal's certificate cannot be checked");
}

} // namespace tarvimedic
