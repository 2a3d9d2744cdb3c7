/*
 * Builds archives with Compressor from a files tree whose collectibles, config and logs branches
 * list host paths, then reads them back to check entry names, order and contents. The fixture
 * gives each test a temporary directory with an out subdirectory: file() writes host files there,
 * treeWith() wraps the files branch in the root map passed to compressData, and readFinished()
 * reads the archive and checks the moledata.json summary that every finished archive ends with.
 * The cases cover numbered names for clashing entries, secret masking per branch, container
 * collectibles grouped by key, listed paths of several kinds, empty branches, and failures that
 * leave the archive closed without the summary.
 */
#include "tarvimedic/archive/compressor.hpp"
#include "tarvimedic/collect/nesteddata.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include "support/files.hpp"
#include "support/zipcheck.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace tarvimedic;
using tarvimedic::test::readArchive;
using tarvimedic::test::writeFile;
namespace stdfs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

class CompressorTest : public ::testing::Test {
protected:
    // Only joins the path; it does not create or check the file.
    std::string path(const std::string& relative) const { return _dir.path() + "/" + relative; }
    // Every test writes to this one path, whose out directory SetUp creates beforehand.
    std::string archive() const { return _dir.path() + "/out/TarviMedic-test.zip"; }

    // Without out the archive file could not be created at the path archive() returns.
    void SetUp() override { stdfs::create_directories(_dir.path() + "/out"); }

    // Returns the absolute path after writing, so a call can sit inside a Json list literal and
    // both create the file and list it.
    std::string file(const std::string& relative, const std::string& content) const {
        writeFile(path(relative), content);
        return path(relative);
    }

    // The tree's root map around `files`, as the collection driver builds it.
    static Json treeWith(const Json& files) {
        Json data = Json::object();
        // Sample values only; readFinished compares the summary with the JSON text of the whole
        // map, so any extra keys must come through unchanged.
        data["os"] = {{"name", "Linux"}, {"platform", "Linux-6.1-x86_64-with-glibc2.36"}};
        data["hardware"] = {{"architecture", "x86_64"}, {"cpu", {{"cores", 2}}}};
        // The same files Json is given both to the Compressor and to the summary.
        data["files"] = files;
        return data;
    }

    // Reads the archive back and checks what every finished archive holds: the summary last,
    // exactly the JSON text of the tree, readable by the owner only.
    std::vector<test::PythonZipEntry> readFinished(const Json& data) const {
        auto entries = readArchive(archive());
        // Returning early avoids calling back() on an empty vector, which is undefined;
        // ADD_FAILURE still marks the test as failed.
        if (entries.empty()) {
            ADD_FAILURE() << "no entries";
            return entries;
        }
        EXPECT_EQ(entries.back().name, "moledata.json");
        EXPECT_EQ(entries.back().data, jsonText(data));
        // Octal 0100600 is the regular-file type bits with read and write for the owner only.
        EXPECT_EQ(entries.back().mode, 0100600u);
        return entries;
    }

    // One directory for the fixture's lifetime, so every helper resolves paths against the same
    // root.
    const TempDirectory _dir;
};

} // namespace

// Two files named app.config from different directories clash as flat collectibles, so the second
// listed becomes "app (1).config"; config names are separate from collectibles, so they never
// clash with them; the listed logs directory keeps its relative path old/server-1.log.
TEST_F(CompressorTest, LocalInstallationGivesTheLayoutInTreeOrder) {
    const std::string root = "usr/share/tarvi/";
    const Json files = {
        {"collectibles",
         {file(root + "tarvi-services-config.yml", "services: {}\n"),
          file(root + "svx/wcs.nix.yml", "wcs: 1\n"), file(root + "a/app.config", "a=1\n"),
          file(root + "b/app.config", "b=2\n")}},
        {"config", {path(root + "tarvi-services-config.yml"), path(root + "svx/wcs.nix.yml")}},
        {"logs", {path(root + "logs")}},
    };
    // These log files are written after the files tree is built, which works because the tree
    // lists only the logs directory and its contents are read when compressData runs.
    file(root + "logs/server.log", "started\n");
    file(root + "logs/old/server-1.log", "older\n");
    const Json data = treeWith(files);

    Compressor compressor(files);
    // compressData returns the path of the archive it wrote.
    EXPECT_EQ(compressor.compressData(archive(), data), archive());

    const auto entries = readFinished(data);
    EXPECT_EQ(test::namesOf(entries),
              (Names{"collectibles/tarvi-services-config.yml", "collectibles/wcs.nix.yml",
                     "collectibles/app.config", "collectibles/app (1).config",
                     "config/tarvi-services-config.yml", "config/wcs.nix.yml", "logs/server.log",
                     "logs/old/server-1.log", "moledata.json"}));
    // ASSERT stops the test before the indexed reads below when the count is wrong; entries 2 and
    // 3 show that the first-listed a/app.config keeps the plain name.
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[2].data, "a=1\n");
    EXPECT_EQ(entries[3].data, "b=2\n");
    EXPECT_EQ(entries[7].data, "older\n");
    // bsdtar is a second, independent reader that must extract the same summary text.
    EXPECT_EQ(test::extractWithBsdtar(archive(), "moledata.json"), jsonText(data));
}

TEST_F(CompressorTest, SecretsAreMaskedByBranchAsTheSettingsSay) {
    const std::string yaml = "db:\n  password: S3\n  user: u\n";
    const std::string log = "login password=S3 ok\n";
    // The explicit length of 14 keeps the embedded NUL byte, which makes the file count as not
    // text, so it is stored unmasked in every case.
    const std::string binary = std::string("password=S3\0\n", 14);
    const Json files = {
        {"collectibles", {file("inst/app.yml", yaml), file("inst/blob.properties", binary)}},
        {"config", {path("inst/app.yml")}},
        {"logs", {path("inst/logs")}},
    };
    file("inst/logs/server.log", log);
    const std::string maskedYaml = "db:\n  password: \"********\"\n  user: u\n";
    const std::string maskedLog = "login password=******** ok\n";
    struct Case {
        SecretMasking masking;
        std::string yaml;
        std::string log;
        MaskingTally tally;
    };
    // The default masks files but not logs: the YAML appears twice, once in collectibles and once
    // in config, giving two values in two files; masking logs as well adds the log line, giving
    // three; logs alone gives one.
    const std::vector<Case> cases = {
        {{}, maskedYaml, log, {2, 2}},
        {{.files = true, .logs = true}, maskedYaml, maskedLog, {3, 3}},
        {{.files = false, .logs = false}, yaml, log, {0, 0}},
        {{.files = false, .logs = true}, yaml, maskedLog, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.masking.files << c.masking.logs);
        // A fresh writer for each case makes the tally start from zero; the test holds a shared
        // pointer so it can read the tally after compressData.
        auto writer = std::make_shared<ZipWriter>();
        Compressor compressor(files, nullptr, writer);
        // The setting must be assigned before compressData, which applies it while writing.
        compressor.masking = c.masking;
        compressor.compressData(archive(), treeWith(files));
        const auto entries = readFinished(treeWith(files));
        ASSERT_EQ(test::namesOf(entries),
                  (Names{"collectibles/app.yml", "collectibles/blob.properties", "config/app.yml",
                         "logs/server.log", "moledata.json"}));
        EXPECT_EQ(entries[0].data, c.yaml);
        // A file that is not text goes in as it is.
        EXPECT_EQ(entries[1].data, binary);
        EXPECT_EQ(entries[2].data, c.yaml);
        EXPECT_EQ(entries[3].data, c.log);
        // The tally is kept by the writer, not by the Compressor.
        EXPECT_EQ(writer->maskingTally().values, c.tally.values);
        EXPECT_EQ(writer->maskingTally().files, c.tally.files);
    }
    // The host files are never changed.
    EXPECT_EQ(test::readFile(path("inst/app.yml")), yaml);
    // Masking changes only the archived copies, so the host files must still hold their original
    // secrets after all four runs.
    EXPECT_EQ(test::readFile(path("inst/logs/server.log")), log);
}

// When collectibles is a map, each key becomes a subdirectory and names clash only within one key,
// so c1's second app.yml is numbered while 12345's keeps its name; both log directories hold
// server.log and both go in as logs/server.log without numbering.
TEST_F(CompressorTest, ContainerCollectiblesComeByContainerAndLogTreesMerge) {
    const Json files = {
        {"collectibles",
         {{"c1",
           {file("scratch/c1/x/app.yml", "c1 x\n"), file("scratch/c1/y/app.yml", "c1 y\n"),
            file("scratch/c1/version", "1.2\n")}},
          {"12345", {file("scratch/c2/x/app.yml", "c2 x\n")}}}},
        {"config", {file("mounts/config/tarvi-services-config.yml", "c: 1\n")}},
        {"logs", {path("mounts/logs1"), path("mounts/logs2")}},
    };
    file("mounts/logs1/server.log", "one\n");
    file("mounts/logs2/server.log", "two\n");
    Json data = treeWith(files);
    // container exists only in the summary data, not in files; readFinished checks that it reaches
    // the summary unchanged.
    data["container"] = Json::array({Json::array({"c1", {{"Id", "abc"}, {"Name", "/c1"}}})});

    Compressor(files).compressData(archive(), data);

    const auto entries = readFinished(data);
    EXPECT_EQ(
        test::namesOf(entries),
        (Names{"collectibles/c1/app.yml", "collectibles/c1/app (1).yml", "collectibles/c1/version",
               "collectibles/12345/app.yml", "config/tarvi-services-config.yml", "logs/server.log",
               "logs/server.log", "moledata.json"}));
    ASSERT_EQ(entries.size(), 8u);
    // The duplicate log entries follow the order of the logs list: mounts/logs1 first.
    EXPECT_EQ(entries[5].data, "one\n");
    EXPECT_EQ(entries[6].data, "two\n");
}

#ifndef _WIN32
// Linux only: a symbolic link and a named pipe among the listed paths.
TEST_F(CompressorTest, ListedPathsAreAddedByWhatTheyAre) {
    const std::string a = file("etc/a.yml", "a\n");
    file("confdir/a.yml", "tree a\n");
    file("confdir/nested/b.yml", "tree b\n");
    // The link points at a path that does not exist.
    stdfs::create_symlink(path("etc/gone.yml"), path("etc/dangling.yml"));
    // mkfifo returns 0 on success; the pipe must exist before it is listed.
    ASSERT_EQ(::mkfifo(path("etc/pipe.yml").c_str(), 0644), 0);
    // a.yml is listed three times and confdir also holds an a.yml; the missing file, the dangling
    // link and the pipe produce no entry.
    const Json files = {
        {"config",
         {a, a, path("confdir"), path("etc/missing.yml"), path("etc/dangling.yml"),
          path("etc/pipe.yml"), a}},
    };

    Compressor(files).compressData(archive(), treeWith(files));

    const auto entries = readFinished(treeWith(files));
    // A listed directory is a tree: its names are never numbered, not even when taken.
    EXPECT_EQ(test::namesOf(entries),
              (Names{"config/a.yml", "config/a (1).yml", "config/a.yml", "config/nested/b.yml",
                     "config/a (2).yml", "moledata.json"}));
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[1].data, "a\n");
    // Entry 2 comes from the confdir tree and keeps the name config/a.yml, even though the first
    // listing already took it.
    EXPECT_EQ(entries[2].data, "tree a\n");
}
#endif

// The three shapes of nothing: empty lists, collectibles as an empty map, and no branches at all.
TEST_F(CompressorTest, EmptyFilesBranchGivesOnlyTheSummary) {
    const std::vector<Json> branches = {
        {{"collectibles", Json::array()}, {"config", Json::array()}, {"logs", Json::array()}},
        {{"collectibles", Json::object()}, {"config", Json::array()}, {"logs", Json::array()}},
        Json::object(),
    };
    for (const Json& files : branches) {
        SCOPED_TRACE(files.dump());
        const Json data = treeWith(files);
        Compressor(files).compressData(archive(), data);
        EXPECT_EQ(test::namesOf(readFinished(data)), (Names{"moledata.json"}));
    }
}

TEST_F(CompressorTest, FailureClosesTheArchiveWithoutTheSummary) {
    const std::string good = file("etc/good.yml", "good\n");
    struct Case {
        std::string label;
        Json files;
    };
    // 42 is a number where a path string is expected, and "/var/log" is a string where a list or
    // map is expected.
    const std::vector<Case> cases = {
        {"a path that is not text", {{"config", {good, 42}}}},
        {"a member that is neither list nor map", {{"config", {good}}, {"logs", "/var/log"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto writer = std::make_shared<ZipWriter>();
        Compressor compressor(c.files, nullptr, writer);
        // compressData must throw, yet the writer must end closed under the archive name it was
        // given.
        EXPECT_ANY_THROW(compressor.compressData(archive(), treeWith(c.files)));
        EXPECT_FALSE(writer->isOpen());
        EXPECT_EQ(writer->archiveName, archive());
        // The archive stays readable and holds the entry added before the bad member, but no
        // summary.
        EXPECT_EQ(test::namesOf(readArchive(archive())), (Names{"config/good.yml"}));
    }
}
