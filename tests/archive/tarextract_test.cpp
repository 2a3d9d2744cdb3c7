// Extraction of tar archives that try to reach outside their extraction directory. The archives
// are written by Python's tarfile, which writes whatever names and link targets it is given.

#include "tarvimedic/archive/tarextract.hpp"

#include "support/files.hpp"
#include "support/process.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace tarvimedic {
namespace {

namespace stdfs = std::filesystem;
using Names = std::vector<std::string>;
using testing::HasSubstr;

// Python helpers for the members of a case; ROOT is the test's directory, outside the
// extraction directory ROOT/extract.
const char* const TAR_WRITER = R"(
import io, sys, tarfile
out, ROOT = sys.argv[1], sys.argv[2]
t = tarfile.open(out, "w", format=tarfile.PAX_FORMAT)
def member(name, kind, data=b"", mode=0o644, link=""):
    info = tarfile.TarInfo(name)
    info.type, info.mode, info.linkname, info.size = kind, mode, link, len(data)
    info.devmajor, info.devminor = 1, 3
    t.addfile(info, io.BytesIO(data) if data else None)
def reg(name, data=b"x", mode=0o644): member(name, tarfile.REGTYPE, data, mode)
def dir(name): member(name, tarfile.DIRTYPE, mode=0o755)
def sym(name, target): member(name, tarfile.SYMTYPE, link=target)
def hard(name, target): member(name, tarfile.LNKTYPE, link=target)
def chr(name): member(name, tarfile.CHRTYPE)
def blk(name): member(name, tarfile.BLKTYPE)
def fifo(name): member(name, tarfile.FIFOTYPE)
)";

// Each test gets its own temporary root holding outside/victim.txt and an empty extract directory,
// builds case.tar at that root with Python, and then compares the extracted tree and the untouched
// outside with what it expects.
class TarExtractTest : public testing::Test {
protected:
    void SetUp() override {
        // The victim lies outside the extraction directory, so any member that escapes and
        // overwrites it or links to it shows up in expectNothingOutside.
        test::writeFile(victim(), "victim\n");
        stdfs::create_directory(extractDir());
    }

    std::string root() const { return _root.path(); }
    std::string extractDir() const { return root() + "/extract"; }
    std::string victim() const { return root() + "/outside/victim.txt"; }
    std::string tarPath() const { return root() + "/case.tar"; }

    // Writes the archive made by the Python statements `members`.
    void makeTar(const std::string& members) const {
        test::ProcessOptions options;
        // python3 -c runs the helpers, then the case's statements, then t.close(); tarPath() and
        // root() become sys.argv[1] and sys.argv[2], which TAR_WRITER reads as out and ROOT.
        options.argv = {"python3", "-c", std::string(TAR_WRITER) + members + "\nt.close()\n",
                        tarPath(), root()};
        const test::ProcessResult result = test::runProcess(options);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // The extraction directory's tree: "name" for files, "name/" for directories,
    // "name -> target" for symbolic links, "name (other)" for anything else.
    Names extracted() const { return tree(extractDir()); }

    // Not following links is the iterator's default, so a link to a directory is listed as one
    // "name -> target" line and its target's contents never appear; sorting makes the result
    // independent of the system's listing order.
    static Names tree(const std::string& top) {
        Names names;
        for (auto it = stdfs::recursive_directory_iterator(top); it != stdfs::end(it); ++it) {
            const std::string relative = it->path().lexically_relative(top).string();
            // symlink_status classifies the entry itself rather than what it points to, so a
            // dangling link or a link to a device is still reported as a link.
            const stdfs::file_status status = it->symlink_status();
            if (stdfs::is_symlink(status)) {
                names.push_back(relative + " -> " + stdfs::read_symlink(it->path()).string());
            } else if (stdfs::is_directory(status)) {
                names.push_back(relative + "/");
            } else if (stdfs::is_regular_file(status)) {
                names.push_back(relative);
            } else {
                names.push_back(relative + " (other)");
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Everything outside the extraction directory is as the test made it.
    void expectNothingOutside() const {
        Names outside;
        for (const std::string& name : tree(root())) {
            // rfind with position 0 is a starts-with test; it drops the extraction directory
            // itself ("extract/") and everything below it.
            if (name.rfind("extract/", 0) != 0) {
                outside.push_back(name);
            }
        }
        // Only the archive, the victim's directory and the victim may exist outside, and the next
        // line checks the victim's content is unchanged.
        EXPECT_EQ(outside, (Names{"case.tar", "outside/", "outside/victim.txt"}));
        EXPECT_EQ(test::readFile(victim()), "victim\n");
    }

private:
    TempDirectory _root{"tarvimedic-tarextract-"};
};

struct EscapeCase {
    std::string name;
    std::string members; // Python statements
    Names expected;      // the extracted tree
};

// Each case mixes members that must be skipped with members that must be extracted; the expected
// tree lists only the latter, so a skipped member must neither stop the extraction nor leave
// anything behind.
TEST_F(TarExtractTest, MembersThatWouldLeaveTheDirectoryAreSkippedAndTheOthersExtracted) {
    // /etc/passwd is read before any case so that hard links and symbolic links aimed at it can be
    // shown to have left it unchanged.
    const std::string passwd = test::readFile("/etc/passwd");
    const std::vector<EscapeCase> cases = {
        {"absolute names",
         "reg(ROOT + '/outside/abs.txt')\nreg(ROOT + '/outside/victim.txt', b'owned')\n"
         "reg('/tarvimedic-absolute-test.txt')\nreg('good.txt')\n",
         {"good.txt"}},
        {"parent-directory steps",
         "reg('../escaped.txt')\nreg('a/../../outside/victim.txt', b'owned')\n"
         "reg('a/../inside.txt')\nreg('./b/./c.txt')\nreg('..')\n",
         {"b/", "b/c.txt", "inside.txt"}},
        {"symbolic links pointing outside",
         "sym('etc', '/etc')\nsym('up', '..')\nsym('deep/up2', '../../outside')\n"
         "sym('deep/ok', '../sub')\nsym('in', 'sub/file.txt')\nsym('top', '.')\n"
         "reg('sub/file.txt')\nsym('empty', '')\n",
         {"deep/", "deep/ok -> ../sub", "in -> sub/file.txt", "sub/", "sub/file.txt", "top -> ."}},
        {"writing through a link",
         "sym('lnk', 'sub')\ndir('sub')\nreg('lnk/x.txt')\nsym('esc', 'sub/..')\n"
         "reg('sub/y.txt')\nsym('out', '../outside')\nreg('out/victim.txt', b'owned')\n",
         {"esc -> sub/..", "lnk -> sub", "out/", "out/victim.txt", "sub/", "sub/y.txt"}},
        {"a link made harmful by a later member",
         // t/a would lead outside once t/d points to the root; it is judged before t/d exists.
         "sym('t/a', 'd/../../outside/victim.txt')\nsym('t/d', '..')\nreg('x')\n"
         "dir('s')\nsym('s', '..')\nreg('s/in-s.txt')\n",
         {"s/", "s/in-s.txt", "t/", "t/d -> ..", "x"}},
        {"hard links",
         "reg('good.txt', b'data')\nhard('same.txt', 'good.txt')\nhard('pw', '/etc/passwd')\n"
         "hard('pw2', '../../../../../../../../etc/passwd')\n"
         "hard('victim', ROOT + '/outside/victim.txt')\nhard('victim2', '../outside/victim.txt')\n"
         "sym('sl', 'good.txt')\nhard('via-link', 'sl')\nhard('dangling', 'nothing.txt')\n",
         {"good.txt", "same.txt", "sl -> good.txt"}},
        {"devices, FIFOs",
         "chr('null')\nblk('disk')\nfifo('pipe')\nreg('after.txt')\n",
         {"after.txt"}},
        {"a name taken twice",
         "reg('dup.txt', b'first')\nreg('dup.txt', b'second')\nsym('dup.txt', '/etc/passwd')\n"
         "dir('d')\ndir('d')\nreg('d/f')\n",
         {"d/", "d/f", "dup.txt"}},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh extraction directory per case keeps a link or file left by the previous case
        // from changing how this case's members are judged.
        stdfs::remove_all(extractDir());
        stdfs::create_directory(extractDir());
        makeTar(c.members);

        // Skipped members must not make this throw; an exception here would end the test.
        extractTarArchive(tarPath(), extractDir());

        EXPECT_EQ(extracted(), c.expected);
        expectNothingOutside();
        // The absolute member '/tarvimedic-absolute-test.txt' must not reach the filesystem root;
        // symlink_status also catches a dangling link left there.
        EXPECT_FALSE(stdfs::exists(stdfs::symlink_status("/tarvimedic-absolute-test.txt")));
    }
    EXPECT_EQ(test::readFile("/etc/passwd"), passwd);
    // After the loop the directory holds the last case, "a name taken twice": of the two files and
    // the link named dup.txt, only the first file stays, with content "first".
    EXPECT_EQ(test::readFile(extractDir() + "/dup.txt"), "first");
}

TEST_F(TarExtractTest, HardLinkInsideSharesTheFile) {
    makeTar("reg('good.txt', b'data')\nhard('same.txt', 'good.txt')\n");
    extractTarArchive(tarPath(), extractDir());
    // equivalent compares the files' identities, so this proves the member became a real hard link
    // to good.txt rather than a copy.
    EXPECT_TRUE(stdfs::equivalent(extractDir() + "/good.txt", extractDir() + "/same.txt"));
    EXPECT_EQ(test::readFile(extractDir() + "/same.txt"), "data");
}

// Stored modes 06755 and 01644 must lose the set-user-ID, set-group-ID and sticky bits (mask
// 07000); a file stored as 000 becomes 0600 and a directory stored as 000 becomes 0700, so the
// owner can still read them and write inner.txt into the locked directory.
TEST_F(TarExtractTest, PermissionsLoseSetIdBitsAndStayReadableByTheOwner) {
    makeTar("reg('suid', b'#!/bin/sh\\n', 0o6755)\nreg('sticky', b's', 0o1644)\n"
            "reg('none', b'secret', 0o000)\nmember('locked', tarfile.DIRTYPE, mode=0o000)\n"
            "reg('locked/inner.txt', b'inner')\n");
    extractTarArchive(tarPath(), extractDir());
    struct stat info {};
    ASSERT_EQ(::stat((extractDir() + "/suid").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07000, 0U);
    EXPECT_EQ(info.st_mode & 0700, 0700U);
    ASSERT_EQ(::stat((extractDir() + "/sticky").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07000, 0U);
    ASSERT_EQ(::stat((extractDir() + "/none").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    ASSERT_EQ(::stat((extractDir() + "/locked").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    EXPECT_EQ(test::readFile(extractDir() + "/locked/inner.txt"), "inner");
}

TEST_F(TarExtractTest, NamesAndTimesAreKeptAsStored) {
    makeTar("reg('conf/caf\\u00e9 \\u2603.yml', b'x: 1\\n')\n"
            "info = tarfile.TarInfo('dated.txt'); info.size = 1; info.mtime = 1000000000\n"
            "t.addfile(info, io.BytesIO(b'd'))\n");
    extractTarArchive(tarPath(), extractDir());
    EXPECT_EQ(extracted(), (Names{"conf/", "conf/caf\xc3\xa9 \xe2\x98\x83.yml", "dated.txt"}));
    struct stat info {};
    ASSERT_EQ(::stat((extractDir() + "/dated.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1000000000);
}

// Each case prepares case.tar by a shell command run in the root ("missing" only runs true, so no
// archive exists); the error must name the archive's path and contain libarchive's reason.
TEST_F(TarExtractTest, AnArchiveThatCannotBeReadIsAnErrorWithLibarchivesReason) {
    struct BadArchive {
        std::string name;
        std::string prepare; // shell command run in the test directory
        std::string reason;  // part of libarchive's text
    };
    const std::vector<BadArchive> cases = {
        {"missing", "true", "No such file"},
        {"not a tar archive", "printf 'not an archive at all' > case.tar",
         "Unrecognized archive format"},
        {"truncated",
         "head -c 100000 /dev/urandom > big.bin && tar -cf full.tar big.bin && "
         "head -c 30000 full.tar > case.tar && rm big.bin full.tar",
         "Truncated"},
    };
    for (const BadArchive& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the previous case's archive first is what makes the "missing" case find no
        // file.
        stdfs::remove(tarPath());
        const test::ProcessResult prepared = test::runShell("cd '" + root() + "' && " + c.prepare);
        ASSERT_EQ(prepared.exitCode, 0) << prepared.err;
        try {
            extractTarArchive(tarPath(), extractDir());
            // Reached only when extraction returned normally, which every case here treats as a
            // failure.
            ADD_FAILURE() << "no error";
        } catch (const TarExtractError& e) {
            EXPECT_THAT(e.what(), HasSubstr(tarPath()));
            EXPECT_THAT(e.what(), HasSubstr(c.reason));
        }
    }
}

// SIGINT is raised after the handler is installed, so the interrupt is already pending when
// extraction starts; extraction must throw Interrupted before any member is written, and
// clearInterrupt resets the state for later tests.
TEST_F(TarExtractTest, CtrlCStopsTheExtraction) {
    makeTar("reg('a.txt')\nreg('b.txt')\n");
    installInterruptHandler();
    std::raise(SIGINT);
    EXPECT_THROW(extractTarArchive(tarPath(), extractDir()), Interrupted);
    clearInterrupt();
    EXPECT_EQ(extracted(), Names{});
}

} // namespace
} // namespace tarvimedic
