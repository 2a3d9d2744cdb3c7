// Hostile services configurations through the real binary: each is refused with the reader's
// message, or read for what it says, and no run leaves a scratch directory or an archive
// behind it. bench/yaml-hostile measures the time and memory of the same inputs.

#include "support/files.hpp"
#include "support/installedbinary.hpp"
#include "support/process.hpp"
#include "support/zipcheck.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tarvimedic::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Merge keys seven levels deep, each level merging ten copies of the one below: a few hundred
// bytes whose expansion, built out, would hold ten million pairs.
std::string mergeBomb() {
    std::string text = "l0: &l0 {k0: 0, k1: 1, k2: 2, k3: 3, k4: 4, k5: 5, k6: 6, k7: 7}\n";
    for (int level = 1; level <= 7; ++level) {
        const std::string below = "*l" + std::to_string(level - 1);
        text += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " {<<: [";
        for (int i = 0; i < 10; ++i) {
            text += (i == 0 ? "" : ", ") + below;
        }
        text += "]}\n";
    }
    return text;
}

// Nine levels of lists of ten aliases: a billion values once expanded.
std::string aliasBomb() {
    std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int level = 1; level <= 9; ++level) {
        const std::string below = "*a" + std::to_string(level - 1);
        text += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
        for (int i = 0; i < 10; ++i) {
            text += (i == 0 ? "" : ", ") + below;
        }
        text += "]\n";
    }
    return text;
}

struct Case {
    std::string name;
    std::string configuration;
};

TEST(HostileYamlRun, IsRefusedWithTheReadersMessageAndLeavesNothing) {
    const std::vector<Case> cases = {
        {"a merge key that merges its own mapping", "a: &a {<<: *a}\n"},
        {"a comma alone", ","},
        {"a tag with a comma", "!a,b"},
        {"text after a flow mapping", "{a: 1},x"},
        {"merge keys seven levels deep", mergeBomb()},
        {"aliases nine levels deep", aliasBomb()},
        {"an integer of a million digits",
         "logging.directory: " + std::string(1'000'000, '7') + "\n"},
        {"a hexadecimal integer of a million digits",
         "logging.directory: 0x" + std::string(1'000'000, 'f') + "\n"},
        {"a base 60 integer of a million parts", "logging.directory: 1" +
                                                     [] {
                                                         std::string parts;
                                                         for (int i = 0; i < 300'000; ++i) {
                                                             parts += ":59";
                                                         }
                                                         return parts;
                                                     }() +
                                                     "\n"},
        {"nesting a hundred thousand levels deep",
         "logging.directory: " + std::string(100'000, '[') + std::string(100'000, ']') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory root("tarvimedic-inst-");
        const std::string inst = root.path() + "/tarvi";
        const std::string config = inst + "/tarvi-services-config.yml";
        writeFile(config, c.configuration);
        writeFile(inst + "/logs/server.log", "2024-03-05 14:07:09 INFO started\n");

        InstalledBinary binary;
        ProcessOptions options;
        options.argv = {"-o", "-dir", inst};
        options.stdinText = "123456\n123456\n\n";
        options.timeout = std::chrono::seconds(60); // a hang fails the case instead of the suite
        const auto result = binary.run(options);
        EXPECT_EQ(result.signal, 0) << result.out << result.err;
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_THAT(result.out, HasSubstr("File \"" + config +
                                          "\" couldn't be read!\n"
                                          "Please ensure that the file has no syntax errors and "
                                          "try again.\n"));
        EXPECT_THAT(result.out, HasSubstr("An unexpected error occured, process was aborted!"));
        EXPECT_THAT(binary.archives(), IsEmpty());
        EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
    }
}

// Lines ended by a carriage return alone are line ends in YAML 1.1: the setting is read and
// its log directory collected.
TEST(HostileYamlRun, LinesEndedByCarriageReturnsAreRead) {
    TempDirectory root("tarvimedic-inst-");
    const std::string inst = root.path() + "/tarvi";
    writeFile(inst + "/tarvi-services-config.yml",
              "# services\rport: 8443\rlogging.directory: journal\rother: [1,\r  2]\r");
    writeFile(inst + "/journal/server.log", "2024-03-05 14:07:09 INFO started\n");

    InstalledBinary binary;
    const auto result = binary.run({"-o", "-dir", inst}, "123456\n123456\n\n");
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out.find("No valid log redirections"), std::string::npos) << result.out;
    const auto archives = binary.archives();
    ASSERT_THAT(archives, SizeIs(1));
    const auto entries = readArchive(binary.dir() + "/" + archives[0]);
    bool summaryFound = false;
    for (const PythonZipEntry& entry : entries) {
        if (entry.name == "moledata.json") {
            summaryFound = true;
            ASSERT_TRUE(entry.data.has_value());
            const auto files = nlohmann::ordered_json::parse(*entry.data).at("files");
            EXPECT_EQ(files.at("logs"), nlohmann::ordered_json::array({inst + "/journal"}));
        }
    }
    EXPECT_TRUE(summaryFound);
    EXPECT_THAT(namesOf(entries), ::testing::Contains("logs/server.log"));
    EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
}

} // namespace
} // namespace tarvimedic::test
