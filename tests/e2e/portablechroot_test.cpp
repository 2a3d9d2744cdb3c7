// The portable binary as an administrator runs it on a distribution it was not built on: in a
// chroot that holds nothing but the binary, an installation, /proc, /dev/null, /tmp, an
// /etc/hosts that names the portal and, where RHEL keeps it, the CA bundle. There is no C
// library, no name-service module and no other certificate in there, so what works here does
// not depend on anything of the build machine.
//
// The portal is the real HTTPS test server, reached at the address compiled into the binary:
// its host name maps (through the chroot's /etc/hosts) to a loopback address of this process's
// own, where the server listens on the address's port.

#include "support/files.hpp"
#include "support/httpsserver.hpp"
#include "support/installedbinary.hpp"
#include "support/process.hpp"
#include "support/root.hpp"
#include "tarvimedic/pipeline/tarvimedic.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include <unistd.h>

namespace tarvimedic::test {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::SizeIs;
using ::testing::StartsWith;

const std::string TICKET_LINE = "Please enter your Support Ticket Number, excluding the '#' "
                                "prefix: Please confirm your Ticket Number: Ticket Number is: ";
const std::string EXE_DIR = "/opt/tarvimedic";
const std::string INSTALLATION = "/srv/tarvi";
const std::string RHEL_CA_BUNDLE = "/etc/pki/tls/certs/ca-bundle.crt";

// The host name, port and path of the compiled-in portal address.
struct PortalAddress {
    std::string host;
    int port = 443;
    std::string path;
};

PortalAddress portalAddress() {
    static const std::regex pattern(R"(https://([A-Za-z0-9.-]+)(:([0-9]+))?(/.*))");
    std::smatch match;
    if (!std::regex_match(URL_BASE, match, pattern)) {
        throw std::runtime_error("The portal address '" + URL_BASE +
                                 "' is not https://host[:port]/path");
    }
    return {match[1], match[3].matched ? std::stoi(match[3]) : 443, match[4]};
}

// A loopback address of this process's own (all of 127.0.0.0/8 reaches this host), so that
// runs of this test on one machine at once never share the portal's fixed port.
std::string ownLoopbackAddress() {
    const auto pid = static_cast<unsigned>(::getpid());
    return "127." + std::to_string(1 + (pid >> 16) % 254) + "." +
           std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(1 + (pid & 0xFF) % 254);
}

// The chroot and its runs. Mounts (/proc, /dev/null) are made in a private mount namespace of
// each run, so they end with it and never outlive the test, whatever happens to it.
class Chroot {
public:
    Chroot(const std::string& portalIp, bool withCaBundle) {
        const std::string& root = _root.path();
        const std::string exe = root + EXE_DIR + "/TarviMedic";
        stdfs::create_directories(root + EXE_DIR);
        stdfs::copy_file(TARVIMEDIC_BINARY, exe);
        writeFile(root + INSTALLATION + "/tarvi-services-config.yml", "service:\n  port: 8443\n");
        writeFile(root + INSTALLATION + "/logs/server.log", "2024-03-05 14:07:09 INFO started\n");
        stdfs::create_directories(root + "/proc");
        writeFile(root + "/dev/null", "");
        stdfs::create_directories(root + "/tmp");
        stdfs::permissions(root + "/tmp", stdfs::perms::all | stdfs::perms::sticky_bit);
        writeFile(root + "/etc/hosts",
                  "127.0.0.1 localhost\n" + portalIp + " " + portalAddress().host + "\n");
        if (withCaBundle) {
            writeFile(root + RHEL_CA_BUNDLE, readFile(testPki().caFile));
        }
    }

    const std::string& root() const { return _root.path(); }

    // Runs the binary inside the chroot with `args`, answering the ticket prompts.
    ProcessResult run(const std::vector<std::string>& args) const {
        ProcessOptions options;
        options.argv = {"unshare",
                        "--mount",
                        "--propagation",
                        "private",
                        "--",
                        "/bin/sh",
                        "-c",
                        "set -e; root=$1; shift; mount -t proc proc \"$root/proc\"; "
                        "mount --bind /dev/null \"$root/dev/null\"; "
                        "exec chroot \"$root\" " +
                            EXE_DIR + "/TarviMedic \"$@\"",
                        "sh",
                        root()};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.stdinText = "123456\n123456\n\n";
        // Nothing of the test machine's network settings: no proxy, the chroot's /tmp.
        options.env = {{"TMPDIR", "/tmp"},  {"no_proxy", "*"},   {"NO_PROXY", "*"},
                       {"https_proxy", ""}, {"HTTPS_PROXY", ""}, {"all_proxy", ""},
                       {"ALL_PROXY", ""}};
        return runProcess(options);
    }

    std::vector<std::string> archives() const { return sortedNames(root() + EXE_DIR); }
    std::vector<std::string> tmpLeftovers() const { return sortedNames(root() + "/tmp"); }

    // Whether any mount of this process's namespace lies inside the chroot.
    bool mountsLeft() const {
        return readFile("/proc/self/mounts").find(root()) != std::string::npos;
    }

private:
    TempDirectory _root{"tarvimedic-chroot-"};
};

class PortableChrootTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PORTABLE_BUILD) {
            GTEST_SKIP() << "The chroot runs need the portable build "
                            "(TARVIMEDIC_PRESET=portable scripts/test)";
        }
        requireRoot();
    }

    // The archive names in the chroot's program directory, the binary itself left out.
    static std::vector<std::string> archivesIn(const Chroot& chroot) {
        std::vector<std::string> names;
        for (const std::string& name : chroot.archives()) {
            if (name != "TarviMedic") {
                names.push_back(name);
            }
        }
        return names;
    }
};

TEST_F(PortableChrootTest, TheBinaryIsStaticallyLinked) {
    const ProcessResult file = runShell(std::string("file -L '") + TARVIMEDIC_BINARY + "'");
    EXPECT_THAT(file.out, HasSubstr("statically linked")) << file.out << file.err;
    const ProcessResult ldd = runShell(std::string("ldd '") + TARVIMEDIC_BINARY + "' 2>&1");
    EXPECT_THAT(ldd.out, HasSubstr("not a dynamic executable")) << ldd.out;
}

TEST_F(PortableChrootTest, OfflineRunGivesTheWholeTranscript) {
    const Chroot chroot(ownLoopbackAddress(), true);
    const ProcessResult result = chroot.run({"-o", "-dir", INSTALLATION});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(lines(result.out),
                ElementsAre(TICKET_LINE + "123456",
                            "Running in offline mode. No data will be sent to Brenmoor.",
                            "Collecting data. This may take several minutes...",
                            "No valid log redirections found in config file \"" + INSTALLATION +
                                "/tarvi-services-config.yml\"!",
                            "Using default location: \"logs\"", "Compressing data...",
                            "Send data procedure not enabled in offline mode.",
                            "Please upload file to: " + URL_BASE + "?ticketNumber=123456",
                            "Finished", "Press enter key to exit"));
    const std::vector<std::string> archives = archivesIn(chroot);
    ASSERT_THAT(archives, SizeIs(1));
    // Standard error holds the closing line alone, naming the archive by its full path.
    EXPECT_THAT(result.err, MatchesRegex("Archive: " + std::string(EXE_DIR) + "/" + archives[0] +
                                         " \\([0-9.]+ (bytes|KiB|MiB), 4 entries\\)\n"));
    EXPECT_THAT(archives[0], MatchesRegex("TarviMedic-.*_123456\\.zip"));
    const ProcessResult listing =
        runShell("unzip -Z1 '" + chroot.root() + EXE_DIR + "/" + archives[0] + "'");
    EXPECT_EQ(listing.out, "collectibles/tarvi-services-config.yml\n"
                           "config/tarvi-services-config.yml\n"
                           "logs/server.log\n"
                           "moledata.json\n");
    EXPECT_THAT(chroot.tmpLeftovers(), IsEmpty());
    EXPECT_FALSE(chroot.mountsLeft());
}

// The test portal's server: on this host's own loopback address, under the portal's host name.
HttpsServerOptions portalServerOptions(const PortalAddress& portal) {
    HttpsServerOptions options;
    options.bindAddress = ownLoopbackAddress();
    options.port = portal.port;
    options.hostName = portal.host;
    return options;
}

TEST_F(PortableChrootTest, OnlineRunUploadsToThePortalByHostName) {
    const PortalAddress portal = portalAddress();
    const HttpsServerOptions options = portalServerOptions(portal);
    HttpsServer server(options);
    const Chroot chroot(options.bindAddress, true);

    const ProcessResult result = chroot.run({"-dir", INSTALLATION});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::vector<std::string> archives = archivesIn(chroot);
    ASSERT_THAT(archives, SizeIs(1)) << result.out;
    EXPECT_THAT(
        lines(result.out),
        ElementsAre(TICKET_LINE + "123456", "Collecting data. This may take several minutes...",
                    "No valid log redirections found in config file \"" + INSTALLATION +
                        "/tarvi-services-config.yml\"!",
                    "Using default location: \"logs\"", "Compressing data...", "Uploading data...",
                    "Attempting to upload '" + archives[0] + "' to: " + URL_BASE +
                        " with ticket number: 123456",
                    "Upload successful!", "Finished", "Press enter key to exit"));

    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_THAT(requests, SizeIs(1));
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, portal.path);
    ASSERT_THAT(requests[0].parts, SizeIs(2));
    EXPECT_EQ(requests[0].parts[0].name, "ticketNumber");
    EXPECT_EQ(requests[0].parts[0].content, "123456");
    EXPECT_EQ(requests[0].parts[1].fileName, archives[0]);
    EXPECT_TRUE(requests[0].parts[1].content ==
                readFile(chroot.root() + EXE_DIR + "/" + archives[0]))
        << "the portal received other bytes than the archive's";
    EXPECT_THAT(chroot.tmpLeftovers(), IsEmpty());
    EXPECT_FALSE(chroot.mountsLeft());
}

TEST_F(PortableChrootTest, WithoutACaBundleTheUploadFailsAndTheArchiveStays) {
    const PortalAddress portal = portalAddress();
    const HttpsServerOptions options = portalServerOptions(portal);
    HttpsServer server(options);
    const Chroot chroot(options.bindAddress, false);

    const ProcessResult result = chroot.run({"-dir", INSTALLATION});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::vector<std::string> archives = archivesIn(chroot);
    ASSERT_THAT(archives, SizeIs(1)) << result.out;
    const std::vector<std::string> out = lines(result.out);
    ASSERT_THAT(out, SizeIs(10)) << result.out;
    EXPECT_EQ(out[6], "Attempting to upload '" + archives[0] + "' to: " + URL_BASE +
                          " with ticket number: 123456");
    EXPECT_THAT(out[7], StartsWith("Error during file upload to " + URL_BASE +
                                   ": No trusted CA certificates found on this system (looked "
                                   "for /etc/ssl/certs/ca-certificates.crt, " +
                                   RHEL_CA_BUNDLE));
    EXPECT_EQ(out[8], "Finished");
    EXPECT_EQ(out[9], "Press enter key to exit");
    EXPECT_THAT(result.err, ::testing::EndsWith(". The upload failed; the archive stays there: "
                                                "upload it by hand to " +
                                                URL_BASE + "?ticketNumber=123456\n"));
    EXPECT_THAT(server.requests(), IsEmpty());
    const ProcessResult test =
        runShell("unzip -tq '" + chroot.root() + EXE_DIR + "/" + archives[0] + "'");
    EXPECT_EQ(test.exitCode, 0) << "the archive kept for a manual upload is whole: " << test.out;
    EXPECT_FALSE(chroot.mountsLeft());
}

} // namespace
} // namespace tarvimedic::test
