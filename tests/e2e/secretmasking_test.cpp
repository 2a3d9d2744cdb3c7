// Whole console runs through the real binary of an installation whose files hold secrets: the
// archive read back by Python's zipfile and bsdtar, its YAML, JSON and XML read by Python's own
// parsers; and a container started with secrets, read back from its summary document.

#include "support/engine.hpp"
#include "support/files.hpp"
#include "support/installedbinary.hpp"
#include "support/process.hpp"
#include "support/zipcheck.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tarvimedic::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Every secret of the fixture contains this marker.
const std::string SECRET = "Zq7-secret";

// The installation's files, by their path below it.
const std::map<std::string, std::string> INSTALLATION = {
    {"tarvi-services-config.yml", "# services\n"
                                  "logging.directory: logs\n"
                                  "database:\n"
                                  "  url: postgres://tarvi:Zq7-secret-url@db:5432/tarvi\n"
                                  "  user: tarvi\n"
                                  "  password: \"Zq7-secret-yaml\"\n"
                                  "  passwordPolicy: strict\n"},
    {"svx/wcs.nix.yml", "logs.path: ../logs\nauth: {token: Zq7-secret-flow, token_expiry: 3600}\n"},
    {"conf/db.properties", "db.user=tarvi\ndb.password=Zq7-secret-properties\n"
                           "api.key = Zq7-secret-key\nkeyStorePath=/etc/ks.p12\n"},
    {"svx/app.config",
     "<?xml version=\"1.0\"?>\n<configuration>\n  <connectionStrings>\n"
     "    <add name=\"db\" connectionString=\"Server=db;User Id=sa;"
     "Password=Zq7-secret-conn;\" />\n  </connectionStrings>\n"
     "  <appSettings>\n    <add key=\"Smtp.Password\" value=\"Zq7-secret-pair\" />\n"
     "    <add key=\"Smtp.Host\" value=\"mail.internal\" />\n"
     "  </appSettings>\n</configuration>\n"},
    {"client/settings.config",
     "<settings><apiKey>Zq7-secret-element</apiKey><n>1</n></settings>\n"},
    {"logs/server.log", "2026-12-17 08:00:00 INFO start\n"
                        "2026-12-17 08:00:01 DEBUG login with password=Zq7-secret-log ok\n"},
};

// The entries that hold each installation file (collectibles, and config for the YAML files).
const std::map<std::string, std::vector<std::string>> ENTRIES_OF = {
    {"tarvi-services-config.yml",
     {"collectibles/tarvi-services-config.yml", "config/tarvi-services-config.yml"}},
    {"svx/wcs.nix.yml", {"collectibles/wcs.nix.yml", "config/wcs.nix.yml"}},
    {"conf/db.properties", {"collectibles/db.properties"}},
    {"svx/app.config", {"collectibles/app.config"}},
    {"client/settings.config", {"collectibles/settings.config"}},
    {"logs/server.log", {"logs/server.log"}},
};

// Python reads the masked YAML with its safe loader, the XML with ElementTree, and prints what
// they hold.
ProcessResult readWithPython(const std::string& yamlFile, const std::string& xmlFile) {
    // The masked text is written to files and parsed by independent readers, so a masked value
    // that breaks the file's syntax makes the script fail and the exit code check catches it.
    ProcessOptions options;
    // The script prints the YAML document as a Python value, then each XML element's tag with its
    // attributes sorted, so the assertions can match fixed text whatever order the parser keeps.
    options.argv = {"python3", "-c",
                    "import sys, yaml, xml.etree.ElementTree as ET\n"
                    "print(yaml.safe_load(open(sys.argv[1], encoding='utf-8')))\n"
                    "for e in ET.parse(sys.argv[2]).getroot().iter():\n"
                    "    print(e.tag, sorted(e.attrib.items()))\n",
                    yamlFile, xmlFile};
    return runProcess(options);
}

// The lines of standard error that count masked values; the closing line that names the
// archive comes before them.
std::string maskedLines(const std::string& err) {
    // Collects, one per line, every line of `err` that reports a count of masked values; an empty
    // result means no such line was printed.
    std::string found;
    const std::vector<std::string> all = lines(err);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].find(" masked in ") != std::string::npos) {
            // A count line at index 0 would mean it came before the closing line that names the
            // archive, which the runs require first.
            EXPECT_GT(i, 0u) << err;
            found += all[i] + "\n";
        }
    }
    return found;
}

// Each test gets a fresh temporary directory holding the INSTALLATION files and a fresh installed
// binary, so archives and configuration files from one test never reach another.
class SecretMaskingRun : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [path, content] : INSTALLATION) {
            // Subdirectories such as svx, conf, client and logs are created as the paths demand,
            // so the layout below `inst` matches the keys of INSTALLATION.
            writeFile(inst + "/" + path, content);
        }
    }

    // Runs the binary on the installation with the configuration file holding `settings`;
    // returns the run and the archive's entries by name.
    ProcessResult run(const std::string& settings,
                      std::map<std::string, std::string>& entries) const {
        // `settings` is spliced right after the ticket member inside the object, so it must be
        // empty or start with a comma, as in ", \"maskSecrets\": false".
        writeFile(binary.dir() + "/tarvimedic-config.json",
                  "{\"ticketNumber\": \"123456\"" + settings + "}");
        for (const std::string& old : binary.archives()) {
            // Archives from an earlier call on the same binary are removed first, so the size
            // check below sees only this run's archive; the first test calls run twice.
            std::filesystem::remove(binary.dir() + "/" + old);
        }
        // The ticket comes from the configuration file, so a single line end is the only input fed
        // to the run.
        ProcessResult result = binary.run({"-o", "-dir", inst}, "\n");
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        const auto archives = binary.archives();
        EXPECT_THAT(archives, SizeIs(1));
        if (archives.size() == 1) {
            for (const PythonZipEntry& entry : readArchive(binary.dir() + "/" + archives[0])) {
                // An entry whose data Python could not return is stored as an empty string, so
                // later comparisons fail on content rather than on a missing key.
                entries[entry.name] = entry.data.value_or("");
            }
        }
        // Whatever the masking does, the run must leave nothing behind in the binary's temporary
        // directory.
        EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
        return result;
    }

    TempDirectory root{"tarvimedic-e2e-secrets-"};
    const std::string inst = root.path() + "/tarvi";
    InstalledBinary binary;
};

// Checks, in order, the masked entries, the lines and structure around them, that both parsers
// accept the result, the reported count, and that turning masking off changes only the archive.
TEST_F(SecretMaskingRun, SecretsLeaveOnlyMaskedAndTheRestStays) {
    std::map<std::string, std::string> masked;
    const ProcessResult result = run("", masked);
    // Every file that holds one is there; logs are not masked unless asked.
    for (const auto& [path, names] : ENTRIES_OF) {
        for (const std::string& name : names) {
            ASSERT_TRUE(masked.contains(name)) << name;
            if (path != "logs/server.log") {
                // The log keeps its secret here, because logs are masked only when
                // maskSecretsInLogs is set.
                EXPECT_EQ(masked[name].find(SECRET), std::string::npos) << masked[name];
            }
        }
    }
    EXPECT_EQ(masked["logs/server.log"], INSTALLATION.at("logs/server.log"));
    // Their neighbours stay, as do the lines and the structure of each file.
    EXPECT_EQ(masked["config/tarvi-services-config.yml"],
              "# services\nlogging.directory: logs\ndatabase:\n"
              "  url: postgres://tarvi:********@db:5432/tarvi\n  user: tarvi\n"
              "  password: \"********\"\n  passwordPolicy: strict\n");
    EXPECT_EQ(
        masked["collectibles/db.properties"],
        "db.user=tarvi\ndb.password=********\napi.key = ********\nkeyStorePath=/etc/ks.p12\n");
    EXPECT_THAT(masked["collectibles/app.config"],
                HasSubstr("<add key=\"Smtp.Host\" value=\"mail.internal\" />"));
    EXPECT_THAT(masked["collectibles/settings.config"],
                HasSubstr("<apiKey>********</apiKey><n>1</n>"));
    for (const auto& [path, names] : ENTRIES_OF) {
        for (const std::string& name : names) {
            // Masking replaces values in place and never adds or drops lines, so each entry keeps
            // its source file's line count.
            EXPECT_EQ(lines(masked[name]).size(), lines(INSTALLATION.at(path)).size()) << name;
        }
    }
    const std::string yamlFile = root.path() + "/masked.yml";
    const std::string xmlFile = root.path() + "/masked.xml";
    writeFile(yamlFile, masked["collectibles/wcs.nix.yml"]);
    writeFile(xmlFile, masked["collectibles/app.config"]);
    const ProcessResult parsed = readWithPython(yamlFile, xmlFile);
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
    EXPECT_THAT(parsed.out, HasSubstr("{'logs.path': '../logs', 'auth': {'token': '********', "
                                      "'token_expiry': 3600}}"));
    EXPECT_THAT(parsed.out, HasSubstr("add [('key', 'Smtp.Password'), ('value', '********')]"));
    // bsdtar reads the same bytes.
    const std::string archive = binary.dir() + "/" + binary.archives().at(0);
    EXPECT_EQ(extractWithBsdtar(archive, "collectibles/db.properties"),
              masked["collectibles/db.properties"]);
    // The count goes to standard error after the closing line, the transcript is the one of a
    // run without masking.
    EXPECT_EQ(maskedLines(result.err), "11 values masked in 7 files\n");
    std::map<std::string, std::string> plain;
    const ProcessResult unmasked = run(", \"maskSecrets\": false", plain);
    // Masking must not change what the run prints on standard output.
    EXPECT_EQ(unmasked.out, result.out);
    EXPECT_EQ(maskedLines(unmasked.err), "");
    // Without masking, standard error holds only the closing line; with it, that line and the
    // count line.
    EXPECT_EQ(lines(unmasked.err).size(), 1u) << unmasked.err;
    EXPECT_EQ(lines(result.err).size(), 2u) << result.err;
    // The host files are as they were.
    for (const auto& [path, content] : INSTALLATION) {
        // Masking acts only on the copies in the archive; every file of the installation keeps its
        // bytes.
        EXPECT_EQ(readFile(inst + "/" + path), content) << path;
    }
}

TEST_F(SecretMaskingRun, OptedOutFilesGoInByteForByte) {
    std::map<std::string, std::string> entries;
    run(", \"maskSecrets\": false", entries);
    for (const auto& [path, names] : ENTRIES_OF) {
        for (const std::string& name : names) {
            // With maskSecrets false every entry, logs included, equals its source file.
            EXPECT_EQ(entries[name], INSTALLATION.at(path)) << name;
        }
    }
}

TEST_F(SecretMaskingRun, LogsAreMaskedWhenAsked) {
    std::map<std::string, std::string> entries;
    const ProcessResult result = run(", \"maskSecretsInLogs\": true", entries);
    // Nine entries in all, one more than ENTRIES_OF names; the loop below checks every one,
    // whatever it is.
    ASSERT_EQ(entries.size(), 9u);
    for (const auto& [name, data] : entries) {
        EXPECT_EQ(data.find(SECRET), std::string::npos) << name;
    }
    EXPECT_EQ(entries["logs/server.log"],
              "2026-12-17 08:00:00 INFO start\n"
              "2026-12-17 08:00:01 DEBUG login with password=******** ok\n");
    // The log adds one value and one file to the default count of 11 in 7, giving 12 in 8.
    EXPECT_EQ(maskedLines(result.err), "12 values masked in 8 files\n");
}

TEST_F(SecretMaskingRun, ASettingThatIsNotABooleanStopsTheStart) {
    writeFile(binary.dir() + "/tarvimedic-config.json",
              R"({"ticketNumber": "123456", "maskSecretsInLogs": "yes"})");
    const ProcessResult result = binary.run({"-o", "-dir", inst}, "\n");
    // The message goes to standard output, exit status is 255, and no archive is written.
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.out,
              "The configuration file's \"maskSecretsInLogs\" must be true or false; it is "
              "\"yes\".\n");
    EXPECT_THAT(binary.archives(), IsEmpty());
}

// EngineTest supplies the `engine` member used below to import an image and create containers with
// unique names.
class SecretMaskingContainerRun : public EngineTest {};

// Secrets sit in an image file, a mounted configuration file, environment variables, labels and
// the command line; no archive entry may hold any of them.
TEST_F(SecretMaskingContainerRun, StartSettingsOfTheContainerLeaveNoSecret) {
    const std::string image = engine.importImage({
        {"usr/share/tarvi/version.txt", "1.0\n"},
        {"usr/share/tarvi/conf/app.properties", "db.password=Zq7-secret-copied\nname=x\n"},
    });
    TempDirectory host("tarvimedic-e2e-dock-secrets-");
    writeFile(host.path() + "/config/tarvi-services-config.yml",
              "logging.directory: /logs\nsmtp:\n  password: Zq7-secret-mounted\n");
    writeFile(host.path() + "/logs/server.log", "started\n");
    const std::string name = engine.uniqueName("secrets");
    engine.createContainer(
        image, name, {host.path() + "/config:/config", host.path() + "/logs:/logs"},
        {"DATABASE_URL=postgres://u:Zq7-secret-url@db/x",
         "JAVA_OPTS=-Xmx1g -Djavax.net.ssl.keyStorePassword=Zq7-secret-java",
         "DB_PASSWORD=Zq7-secret-env", "APP_MODE=production"},
        {"secret=Zq7-secret-label", "com.example.url=http://u:Zq7-secret-lurl@h", "tier=web"},
        {"/bin/sh", "--db-password=Zq7-secret-cmd", "--token", "Zq7-secret-arg"});

    InstalledBinary binary;
    writeFile(binary.dir() + "/tarvimedic-config.json", R"({"ticketNumber": "123456"})");
    // "-d" reads from a container, so "-dir" names the container created above rather than a
    // directory.
    const ProcessResult result = binary.run({"-o", "-d", "-dir", name}, "\n");
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("\nFinished\n"));
    const auto archives = binary.archives();
    ASSERT_THAT(archives, SizeIs(1));
    const auto entries = readArchive(binary.dir() + "/" + archives[0]);
    std::string summary;
    for (const PythonZipEntry& entry : entries) {
        ASSERT_TRUE(entry.data.has_value()) << entry.name;
        EXPECT_EQ(entry.data->find(SECRET), std::string::npos) << entry.name << ": " << *entry.data;
        // Keeps the data of the entry named moledata.json; any other entry leaves `summary` as it
        // was.
        summary = entry.name == "moledata.json" ? *entry.data : summary;
    }
    // What stays tells support staff how the container was started.
    for (const char* kept : {"APP_MODE=production", "DATABASE_URL=postgres://u:********@db/x",
                             "-Djavax.net.ssl.keyStorePassword=********", "DB_PASSWORD=********",
                             "\"secret\": \"********\"", "\"tier\": \"web\"",
                             "--db-password=********", "\"--token\"", "http://u:********@h"}) {
        // Each expected text keeps the key, option or neighbour of a secret and shows its value as
        // ********, so the summary still shows how the container was started.
        EXPECT_THAT(summary, HasSubstr(kept));
    }
    EXPECT_EQ(maskedLines(result.err), "11 values masked in 3 files\n");
}

} // namespace
} // namespace tarvimedic::test
