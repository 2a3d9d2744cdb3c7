/*
 * Checks the search for a system CA bundle. Each lookup case builds one host's layout of PEM
 * files, empty files, symbolic links and directories under a fresh temporary root. It then expects
 * findCaBundle, given that root, to return the first usable place in systemCaCandidates' order,
 * with the root prefixed to its path, or nothing at all. The other tests pin the order of the
 * default places, show that a list the caller passes replaces the defaults, and expect
 * requireCaBundle to throw NoCaBundleError naming every place it looked at under the root.
 */
#include "tarvimedic/net/cabundle.hpp"

#include "support/files.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace tarvimedic {
namespace {

namespace stdfs = std::filesystem;
using Kind = CaBundle::Kind;

// These tests never parse the body. What matters is that files written with it are non-empty,
// unlike those listed in emptyFiles.
const std::string PEM = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

// One host's layout below a fixture root: files with content, symbolic links, directories.
struct Layout {
    // Each path is appended to the root by plain string concatenation, so it must begin with '/'.
    std::vector<std::string> files = {};
    // Created with no content, so that a place that exists but holds nothing can be checked.
    std::vector<std::string> emptyFiles = {};
    // Both ends get the root prefix, so a target that was never created leaves a dangling link.
    std::vector<std::pair<std::string, std::string>> links = {}; // link -> target in the root
    // Made as directories, so that a directory can sit where a bundle file is expected.
    std::vector<std::string> directories = {};
};

// The name is used only as the SCOPED_TRACE label.
struct LookupCase {
    std::string name;
    Layout layout;
    // nullopt means that no place qualifies. Otherwise the test prefixes the root before
    // comparing.
    std::optional<CaBundle> expected; // path relative to the root
};

// Expected results follow the order pinned in TheWellKnownPlacesInOrder. For example, with
// /etc/ssl/cert.pem, /etc/pki/tls/certs/ca-bundle.crt and /etc/ssl/certs/ca-certificates.crt all
// present, the last of them wins because it is first in that order.
std::vector<LookupCase> lookupCases() {
    return {
        {"nothing at all", {}, std::nullopt},
        {"Debian and Ubuntu",
         {.files = {"/etc/ssl/certs/ca-certificates.crt"}},
         CaBundle{Kind::file, "/etc/ssl/certs/ca-certificates.crt"}},
        {"RHEL: the bundle is a link into the extracted trust store",
         {.files = {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
          .links = {{"/etc/pki/tls/certs/ca-bundle.crt",
                     "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"}}},
         CaBundle{Kind::file, "/etc/pki/tls/certs/ca-bundle.crt"}},
        {"SUSE",
         {.files = {"/etc/ssl/ca-bundle.pem"}},
         CaBundle{Kind::file, "/etc/ssl/ca-bundle.pem"}},
        {"RHEL's extracted store alone",
         {.files = {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"}},
         CaBundle{Kind::file, "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"}},
        {"Alpine: a file comes before the hashed directory",
         {.files = {"/etc/ssl/cert.pem", "/etc/ssl/certs/4042bcee.0"}},
         CaBundle{Kind::file, "/etc/ssl/cert.pem"}},
        {"the first place in order wins",
         {.files = {"/etc/ssl/cert.pem", "/etc/pki/tls/certs/ca-bundle.crt",
                    "/etc/ssl/certs/ca-certificates.crt"}},
         CaBundle{Kind::file, "/etc/ssl/certs/ca-certificates.crt"}},
        {"only the hashed directory",
         {.files = {"/etc/ssl/certs/4042bcee.0"}},
         CaBundle{Kind::directory, "/etc/ssl/certs"}},
        {"a dangling link is passed over",
         {.files = {"/etc/ssl/ca-bundle.pem"},
          .links = {{"/etc/ssl/certs/ca-certificates.crt", "/nowhere/ca.pem"}}},
         CaBundle{Kind::file, "/etc/ssl/ca-bundle.pem"}},
        {"an empty bundle is passed over",
         {.files = {"/etc/pki/tls/certs/ca-bundle.crt"},
          .emptyFiles = {"/etc/ssl/certs/ca-certificates.crt"}},
         CaBundle{Kind::file, "/etc/pki/tls/certs/ca-bundle.crt"}},
        {"a directory where a file belongs is passed over",
         {.directories = {"/etc/ssl/cert.pem"}},
         std::nullopt},
        {"a file where the directory belongs is passed over",
         {.files = {"/etc/ssl/certs"}},
         std::nullopt},
    };
}

void build(const std::string& root, const Layout& layout) {
    for (const std::string& file : layout.files) {
        test::writeFile(root + file, PEM);
    }
    for (const std::string& file : layout.emptyFiles) {
        test::writeFile(root + file, "");
    }
    for (const auto& [link, target] : layout.links) {
        // create_symlink does not make missing parent directories, so the link's directory is made
        // first.
        stdfs::create_directories(stdfs::path(root + link).parent_path());
        // In the dangling case, the target becomes root + "/nowhere/ca.pem", which no case ever
        // creates.
        stdfs::create_symlink(root + target, root + link);
    }
    for (const std::string& dir : layout.directories) {
        stdfs::create_directories(root + dir);
    }
}

TEST(CaBundleTest, FindsTheFirstWellKnownPlaceThatExists) {
    for (const LookupCase& c : lookupCases()) {
        SCOPED_TRACE(c.name);
        // Each case gets its own temporary root, so no layout leaks into the next case.
        const TempDirectory root;
        build(root.path(), c.layout);
        // The case is a const reference, so the expectation is copied before the root is prefixed.
        std::optional<CaBundle> expected = c.expected;
        if (expected) {
            expected->path = root.path() + expected->path;
        }
        // optional<CaBundle> equality needs both the kind and the path to match, and both sides
        // must be empty for a miss.
        EXPECT_EQ(findCaBundle(root.path()), expected);
    }
}

TEST(CaBundleTest, TheWellKnownPlacesInOrder) {
    std::vector<std::string> paths;
    // The candidates carry bare host paths with no root. Only the lookup functions take a root.
    for (const CaBundle& candidate : systemCaCandidates()) {
        paths.push_back(candidate.path);
    }
    EXPECT_THAT(paths,
                testing::ElementsAre("/etc/ssl/certs/ca-certificates.crt",
                                     "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/ca-bundle.pem",
                                     "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
                                     "/etc/ssl/cert.pem", "/etc/ssl/certs"));
    // The directory is the last place, so a file at any of the earlier places wins over it.
    EXPECT_EQ(systemCaCandidates().back().kind, Kind::directory);
}

// ca-certificates.crt exists under the root but is not in the passed list, so it is not found.
// /a.pem is missing, so /b.pem is the result.
TEST(CaBundleTest, AnInjectedListIsSearchedInstead) {
    const TempDirectory root;
    test::writeFile(root.path() + "/b.pem", PEM);
    test::writeFile(root.path() + "/etc/ssl/certs/ca-certificates.crt", PEM);
    const std::vector<CaBundle> candidates = {{Kind::file, "/a.pem"}, {Kind::file, "/b.pem"}};
    EXPECT_EQ(findCaBundle(root.path(), candidates),
              (CaBundle{Kind::file, root.path() + "/b.pem"}));
}

TEST(CaBundleTest, NoBundleIsAnErrorNamingEveryPlace) {
    const TempDirectory root;
    try {
        // The root is empty, so no candidate exists and the call is expected to throw.
        requireCaBundle(root.path());
        FAIL() << "no error without a bundle";
    } catch (const NoCaBundleError& e) {
        const std::string message = e.what();
        EXPECT_THAT(message, testing::StartsWith("No trusted CA certificates found"));
        for (const CaBundle& candidate : systemCaCandidates()) {
            // Each place appears with the root prefix, as it was searched.
            EXPECT_THAT(message, testing::HasSubstr(root.path() + candidate.path));
        }
    }
}

} // namespace
} // namespace tarvimedic
