// Whole console runs of container installations through the real binary and a real Docker
// Engine: the archive read back by Python's zipfile, Info-ZIP and bsdtar.

#include "support/dockercontext.hpp"
#include "support/engine.hpp"
#include "support/files.hpp"
#include "support/installedbinary.hpp"
#include "support/zipcheck.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tarvimedic::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using Names = std::vector<std::string>;

// Ticket, its confirmation, and an empty line for the exit prompt.
const std::string TICKET_INPUT = "123456\n123456\n\n";
// Passed into one container's environment; the run must not carry this value into the archive.
const std::string SECRET = "hunter2-do-not-ship";

// Builds the file tree of an image as path to content. version.txt carries the given text, so each
// container's collected copy can be told apart in the archive.
std::map<std::string, std::string> installation(const std::string& version) {
    return {
        {"usr/share/tarvi/version.txt", version},
        {"usr/share/tarvi/svx/wcs.nix.yml", "logs.path: /logs\n"},
        {"usr/share/tarvi/client/lumio.js", "lumio\n"},
        {"usr/share/tarvi/client/node_modules/pkg/package.yml", "name: pkg\n"},
        {"usr/share/tarvi/bin/tarvion", "#!/bin/sh\n"},
    };
}

// Fixture for runs against an engine. Each container gets host directories for its configuration
// and logs under one temporary directory, mounted at /config and /logs.
class ContainerInstallationRun : public EngineTest {
protected:
    // A container of `image` with host directories for /config (holding `configFiles`) and
    // /logs (holding `logFile`).
    std::string container(const std::string& image, const std::string& stem,
                          const std::map<std::string, std::string>& configFiles,
                          const std::string& logFile, const std::vector<std::string>& env = {}) {
        // Each container's files live under their own stem, so two containers never share a host
        // directory.
        const std::string config = host.path() + "/" + stem + "/config";
        const std::string logs = host.path() + "/" + stem + "/logs";
        std::filesystem::create_directories(config);
        for (const auto& [name, content] : configFiles) {
            writeFile(config + "/" + name, content);
        }
        // The log's content is the stem plus " log", e.g. "ctx log\n", which later tests read back
        // from the archive.
        writeFile(logs + "/" + logFile, stem + " log\n");
        // The returned name is what the binary is given on its command line after -dir.
        const std::string name = engine.uniqueName(stem);
        // Volumes use the host:container form, so the container sees the host directories at
        // /config and /logs.
        engine.createContainer(image, name, {config + ":/config", logs + ":/logs"}, env);
        return name;
    }

    // Removed with the fixture, together with all the config and log directories made for its
    // containers.
    TempDirectory host{"tarvimedic-e2e-dock-"};
};

// Linear search by entry name; throwing instead of returning something makes a missing entry fail
// the test with the name in the message.
const PythonZipEntry& entryNamed(const std::vector<PythonZipEntry>& entries,
                                 const std::string& name) {
    for (const PythonZipEntry& e : entries) {
        if (e.name == name) {
            return e;
        }
    }
    throw std::runtime_error("no entry " + name);
}

TEST_F(ContainerInstallationRun, TwoContainersInOneArchive) {
    // The expected listing below has three collectibles for this container, so passwd.yml is not
    // among them.
    const std::string image1 = engine.importImage(installation("c1 version\n"),
                                                  {{"usr/share/tarvi/passwd.yml", "/etc/passwd"}});
    const std::string image2 = engine.importImage(installation("c2 version\n"));
    const std::string services = "tarvi-services-config.yml";
    const std::string c1 =
        container(image1, "c1", {{services, "logging.directory: /logs\n"}}, "one.log",
                  {"DB_PASSWORD=" + SECRET, "APP_URL=https://tarvi.example/app"});
    const std::string c2 =
        container(image2, "c2", {{services, "logging.directory: /logs\n"}}, "two.log");

    InstalledBinary binary;
    // -d switches to container mode, and -dir takes both container names in this order.
    const auto result = binary.run({"-o", "-d", "-dir", c1, c2}, TICKET_INPUT);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Compressing data...\n"));
    EXPECT_THAT(result.out, HasSubstr("\nFinished\n"));
    const Names archives = binary.archives();
    ASSERT_THAT(archives, SizeIs(1));
    const std::string archive = binary.dir() + "/" + archives[0];

    const auto entries = readArchive(archive);
    const Names names = namesOf(entries);
    // 11 = 3 collectibles for each of two containers, 2 configuration files, 2 logs and
    // moledata.json.
    ASSERT_THAT(names, SizeIs(11));
    // Each container's collectibles, in the walk order of its copy, c1's before c2's; then the
    // configuration files (the second of the same name numbered), the two log directories in
    // either order, and the summary.
    const auto sortedRange = [&](std::size_t from, std::size_t to) {
        Names range(names.begin() + static_cast<long>(from), names.begin() + static_cast<long>(to));
        std::sort(range.begin(), range.end());
        return range;
    };
    // c1's collectibles fill positions 0 to 2 and c2's fill 3 to 5.
    for (const auto& [from, name] : {std::pair<std::size_t, std::string>{0, c1}, {3, c2}}) {
        const std::string prefix = "collectibles/" + name + "/";
        EXPECT_EQ(sortedRange(from, from + 3),
                  (Names{prefix + "lumio.js", prefix + "version.txt", prefix + "wcs.nix.yml"}));
    }
    EXPECT_EQ(names[6], "config/" + services);
    // The second "tarvi-services-config.yml" gets " (1)" before its extension, so it does not
    // overwrite the first.
    EXPECT_EQ(names[7], "config/tarvi-services-config (1).yml");
    // The two log entries may come in either order, so they are compared sorted.
    EXPECT_EQ(sortedRange(8, 10), (Names{"logs/one.log", "logs/two.log"}));
    EXPECT_EQ(names[10], "moledata.json");
    // bsdtar must list the same names in the same order as the Python reader.
    EXPECT_EQ(listWithBsdtar(archive), names);

    EXPECT_EQ(*entryNamed(entries, "collectibles/" + c1 + "/version.txt").data, "c1 version\n");
    EXPECT_EQ(*entryNamed(entries, "collectibles/" + c2 + "/version.txt").data, "c2 version\n");
    // bsdtar must also extract the same content as the Python reader.
    EXPECT_EQ(extractWithBsdtar(archive, "collectibles/" + c2 + "/version.txt"), "c2 version\n");

    // ordered_json keeps the document's key order, so the order of the top-level keys can be
    // checked.
    const auto mole = nlohmann::ordered_json::parse(*entryNamed(entries, "moledata.json").data);
    Names top;
    for (const auto& [key, value] : mole.items()) {
        top.push_back(key);
    }
    EXPECT_THAT(top, ElementsAre("os", "hardware", "files", "container"));
    // "container" is an array of [name, inspect data] pairs in command-line order; the inspect
    // Name carries a leading slash.
    const auto& pairs = mole.at("container");
    ASSERT_EQ(pairs.size(), 2U);
    EXPECT_EQ(pairs[0][0], c1);
    EXPECT_EQ(pairs[0][1].at("Name"), "/" + c1);
    EXPECT_EQ(pairs[1][0], c2);
    EXPECT_EQ(pairs[1][1].at("Name"), "/" + c2);
    Names collectibleKeys;
    for (const auto& [key, value] : mole.at("files").at("collectibles").items()) {
        collectibleKeys.push_back(key);
    }
    // Collectibles in the summary are keyed by container name, in the same order as the containers
    // were given.
    EXPECT_EQ(collectibleKeys, (Names{c1, c2}));

    // The secret is nowhere in the archive; its variable's name and a harmless value are.
    const Names env = pairs[0][1].at("Config").at("Env").get<Names>();
    EXPECT_THAT(env, testing::Contains("DB_PASSWORD=********"));
    EXPECT_THAT(env, testing::Contains("APP_URL=https://tarvi.example/app"));
    // Every entry must have readable data, and none of it may hold the secret.
    for (const PythonZipEntry& entry : entries) {
        ASSERT_TRUE(entry.data.has_value()) << entry.name;
        EXPECT_EQ(entry.data->find(SECRET), std::string::npos) << entry.name;
    }
    // The raw archive bytes are searched too, which also covers names, headers and any data stored
    // without compression.
    EXPECT_EQ(readFile(archive).find(SECRET), std::string::npos);
    EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
}

// The configuration sends logs to /var/x, while only /logs is mounted, so the container has no
// logging directory to collect.
TEST_F(ContainerInstallationRun, RunThatCollectsNoContainerFails) {
    const std::string image = engine.importImage(installation("1.0\n"));
    const std::string noLogs = container(
        image, "nologs", {{"tarvi-services-config.yml", "logging.directory: /var/x\n"}}, "x.log");
    InstalledBinary binary;
    const auto result = binary.run({"-o", "-d", "-dir", noLogs}, TICKET_INPUT);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const Names output = lines(result.out);
    // Only the lines after the collecting message are compared, so the prompt lines do not affect
    // the check.
    const auto collecting = std::find(output.begin(), output.end(),
                                      "Collecting data. This may take several minutes...");
    ASSERT_NE(collecting, output.end()) << result.out;
    EXPECT_THAT(
        Names(collecting + 1, output.end()),
        ElementsAre("No valid log redirections found in config file \"" + host.path() +
                        "/nologs/config/tarvi-services-config.yml\"!",
                    "Container " + noLogs + " did not have any associated logging directories",
                    "An error occured while collecting data about the Tarvion "
                    "installation!",
                    "No container's logs were successfully found!", "Failed",
                    "Press enter key to exit"));
    EXPECT_THAT(binary.archives(), IsEmpty());
    EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
}

TEST_F(ContainerInstallationRun, MissingInstallationDirectoryIsAnUnexpectedError) {
    // The image holds only opt/readme.txt and none of the installation tree.
    const std::string image = engine.importImage({{"opt/readme.txt", "nothing\n"}});
    const std::string name = container(
        image, "bare", {{"tarvi-services-config.yml", "logging.directory: /logs\n"}}, "bare.log");
    InstalledBinary binary;
    const auto result = binary.run({"-o", "-d", "-dir", name}, TICKET_INPUT);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // This case ends with the generic abort message, not with the "Failed" line of a reported
    // collection error.
    EXPECT_THAT(result.out, HasSubstr("An unexpected error occured, process was aborted!\n"));
    EXPECT_EQ(result.out.find("Finished"), std::string::npos) << result.out;
    EXPECT_THAT(binary.archives(), IsEmpty());
    EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
}

// Finds the engine the way a user's setup would: through the current context in the docker
// configuration, not through DOCKER_HOST.
TEST_F(ContainerInstallationRun, ReachesTheEngineThroughTheCurrentDockerContext) {
    const std::string image = engine.importImage(installation("by context\n"));
    const std::string name = container(
        image, "ctx", {{"tarvi-services-config.yml", "logging.directory: /logs\n"}}, "ctx.log");
    // The user's docker configuration: no DOCKER_HOST, the current context names the engine.
    const TempDirectory dockerConfig("tarvimedic-docker-config-");
    writeFile(dockerConfig.path() + "/config.json", R"({"currentContext":"test-engine"})");
    writeDockerContext(dockerConfig.path(), "test-engine", engineHost());

    InstalledBinary binary;
    ProcessOptions options;
    options.argv = {"-o", "-d", "-dir", name};
    options.stdinText = TICKET_INPUT;
    options.env["DOCKER_CONFIG"] = dockerConfig.path();
    // These variables would override the context, so they are removed from the binary's
    // environment.
    options.unsetEnv = {"DOCKER_HOST", "DOCKER_CONTEXT", "DOCKER_TLS_VERIFY"};
    const auto result = binary.run(options);

    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("\nFinished\n"));
    const Names archives = binary.archives();
    ASSERT_THAT(archives, SizeIs(1));
    const auto entries = readArchive(binary.dir() + "/" + archives[0]);
    EXPECT_EQ(*entryNamed(entries, "collectibles/" + name + "/version.txt").data, "by context\n");
    EXPECT_EQ(*entryNamed(entries, "logs/ctx.log").data, "ctx log\n");
    const auto mole = nlohmann::ordered_json::parse(*entryNamed(entries, "moledata.json").data);
    // The summary's first container pair names this container.
    EXPECT_EQ(mole.at("container").at(0).at(1).at("Name"), "/" + name);
    EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
}

} // namespace
} // namespace tarvimedic::test
