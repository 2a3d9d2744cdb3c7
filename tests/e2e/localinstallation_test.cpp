// Whole console runs of local installations through the real binary: the archive's entries,
// its summary document read back by an independent JSON reader, and the sample installation.

#include "support/files.hpp"
#include "support/installedbinary.hpp"
#include "support/process.hpp"
#include "support/zipcheck.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace tarvimedic::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Python's json module reads the document and writes it again in the summary's layout.
std::string reserialisedByPython(const std::string& jsonFile) {
    ProcessOptions options;
    options.argv = {"python3", "-c",
                    "import json, sys\n"
                    "with open(sys.argv[1], encoding='ascii') as f:\n"
                    "    data = json.load(f)\n"
                    "sys.stdout.write(json.dumps(data, indent=4))\n",
                    jsonFile};
    const auto result = runProcess(options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

const PythonZipEntry* entryNamed(const std::vector<PythonZipEntry>& entries,
                                 const std::string& name) {
    for (const PythonZipEntry& e : entries) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

// The installation of the archive layout's example: the services configuration and svx's
// application-services file both point at the "logs" directory, which holds server.log and
// old/server-1.log; two files named app.config lie in different subdirectories of svx.
TEST(LocalInstallationRun, ArchiveHoldsTheLayoutExampleInOrder) {
    TempDirectory root("tarvimedic-inst-");
    const std::string inst = root.path() + "/tarvi";
    writeFile(inst + "/tarvi-services-config.yml", "logging.directory: logs\nport: 8443\n");
    writeFile(inst + "/svx/wcs.nix.yml", "logs.path: ../logs\n");
    writeFile(inst + "/svx/a/app.config", "<a/>\n");
    writeFile(inst + "/svx/b/app.config", "<b/>\n");
    writeFile(inst + "/logs/server.log", "2024-03-05 14:07:09 INFO started\n");
    writeFile(inst + "/logs/old/server-1.log", "2024-03-04 08:00:00 INFO started\n");

    InstalledBinary binary;
    const auto result = binary.run({"-o", "-dir", inst}, "123456\n123456\n\n");
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    // Both settings resolve to an existing directory: no fallback message.
    EXPECT_EQ(result.out.find("No valid log redirections"), std::string::npos) << result.out;
    const auto archives = binary.archives();
    ASSERT_THAT(archives, SizeIs(1));
    const std::string archive = binary.dir() + "/" + archives[0];

    const auto entries = readArchive(archive);
    EXPECT_THAT(namesOf(entries),
                ElementsAre("collectibles/tarvi-services-config.yml", "collectibles/wcs.nix.yml",
                            "collectibles/app.config", "collectibles/app (1).config",
                            "config/tarvi-services-config.yml", "config/wcs.nix.yml",
                            "logs/server.log", "logs/old/server-1.log", "moledata.json"));
    EXPECT_EQ(listWithBsdtar(archive), namesOf(entries));

    const PythonZipEntry* mole = entryNamed(entries, "moledata.json");
    ASSERT_NE(mole, nullptr);
    ASSERT_TRUE(mole->data.has_value());
    const std::string moleFile = root.path() + "/moledata.json";
    writeFile(moleFile, *mole->data);
    EXPECT_EQ(reserialisedByPython(moleFile), *mole->data);

    const auto files = nlohmann::ordered_json::parse(*mole->data).at("files");
    const std::vector<std::string> collectibles = files.at("collectibles");
    ASSERT_THAT(collectibles, SizeIs(4));
    EXPECT_EQ(collectibles[0], inst + "/tarvi-services-config.yml");
    EXPECT_EQ(collectibles[1], inst + "/svx/wcs.nix.yml");
    EXPECT_EQ(files.at("config"),
              nlohmann::ordered_json::array(
                  {inst + "/tarvi-services-config.yml", inst + "/svx/wcs.nix.yml"}));
    EXPECT_EQ(files.at("logs"), nlohmann::ordered_json::array({inst + "/logs"}));
    EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
}

// The sample installation that scripts/demo collects: a redirection, a file without a log
// setting (so the default "logs"), collectibles beside files that must not be taken.
TEST(LocalInstallationRun, SampleInstallation) {
    const std::string inst = std::string(TARVIMEDIC_SOURCE_DIR) + "/examples/sample-installation";
    InstalledBinary binary;
    const auto result = binary.run({"-o", "-dir", inst}, "12345\n12345\n\n");
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("No valid log redirections found in config file \"" + inst +
                              "/svx/wcs.nix.yml\"!\nUsing default location: \"logs\"\n"),
              std::string::npos)
        << result.out;
    const auto archives = binary.archives();
    ASSERT_THAT(archives, SizeIs(1));
    const auto entries = readArchive(binary.dir() + "/" + archives[0]);
    std::vector<std::string> names = namesOf(entries);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "moledata.json");
    std::sort(names.begin(), names.end());
    EXPECT_THAT(names,
                ElementsAre("collectibles/lumio.js", "collectibles/lumiodeck.js",
                            "collectibles/productversion.txt", "collectibles/server.properties",
                            "collectibles/tarvi-services-config.yml", "collectibles/version.txt",
                            "collectibles/wcs.nix.yml", "collectibles/web.config",
                            "config/tarvi-services-config.yml", "config/wcs.nix.yml",
                            "logs/services.log", "logs/svx/wcs.log", "logs/wcs-boot.log",
                            "moledata.json"));
}

// The archive left beside the executable holds configuration files and logs: only the user who
// ran the program may read it, whatever umask the administrator's shell has.
TEST(LocalInstallationRun, TheArchiveIsReadableByItsOwnerOnly) {
    const std::string inst = std::string(TARVIMEDIC_SOURCE_DIR) + "/examples/sample-installation";
    for (const unsigned mask : {022u, 0u}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        InstalledBinary binary;
        ProcessResult result;
        {
            const ScopedUmask umask(mask); // inherited by the binary
            result = binary.run({"-o", "-dir", inst}, "12345\n12345\n\n");
        }
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        const auto archives = binary.archives();
        ASSERT_THAT(archives, SizeIs(1));
        EXPECT_EQ(permissionsOf(binary.dir() + "/" + archives[0]), 0600u);
    }
}

} // namespace
} // namespace tarvimedic::test
