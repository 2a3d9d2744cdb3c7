#include "tarvimedic/collect/collector.hpp"
#include "tarvimedic/collect/oscollector.hpp"
#include "tarvimedic/collect/systemcollector.hpp"
#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include "support/files.hpp"
#ifndef _WIN32
#include "support/process.hpp"
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarvimedic {
namespace {

// A fact collector whose collect() returns whatever the injected function yields, so a test can
// return a fixed list or throw from it.
class ScriptedFacts : public FactCollector {
public:
    // The parameter shadows the member, so the member is initialised from the moved parameter.
    explicit ScriptedFacts(std::function<CollectedItems()> produce)
        : produce(std::move(produce)) {}
    CollectedItems collect() override { return produce(); }
    std::function<CollectedItems()> produce;
};

// An installation collector that records the arguments of each collect() call in order before
// handing back the scripted result.
class ScriptedInstallation : public InstallationCollector {
public:
    explicit ScriptedInstallation(std::function<CollectedItems()> produce)
        : produce(std::move(produce)) {}
    CollectedItems collect(const Locations& tarviLocations, bool autoSearch) override {
        // Recorded before produce() runs, so a call that throws is still counted.
        calls.emplace_back(tarviLocations, autoSearch);
        return produce();
    }
    std::function<CollectedItems()> produce;
    std::vector<std::pair<Locations, bool>> calls;
};

// Wraps a fixed list in a producer that returns a fresh copy on every call, so repeated collect()
// calls see the same items.
std::function<CollectedItems()> items(CollectedItems list) {
    return [list] { return list; };
}

// The OS collector also supplies hardware/architecture, which is why "architecture" comes before
// the hardware collector's members in the expected tree.
const CollectedItems OS_ITEMS = {{"os/name", "Linux"},
                                 {"os/platform", "Linux-6.1.0-x86_64"},
                                 {"hardware/architecture", "x86_64"}};
const CollectedItems HARDWARE_ITEMS = {{"hardware/disks", Json::array()},
                                       {"hardware/cpu/cores", 4},
                                       {"hardware/memory", {{"total", 100}}}};
const CollectedItems LOCAL_ITEMS = {
    {"files/collectibles", Json::array({"/usr/share/tarvi/version.txt"})},
    {"files/config", Json::array()},
    {"files/logs", Json::array({"/usr/share/tarvi/logs"})}};

TEST(CollectorTest, FillsTheTreeFromTheThreeCollectorsInOrder) {
    auto installation = std::make_shared<ScriptedInstallation>(items(LOCAL_ITEMS));
    Collector collector(std::make_shared<ScriptedFacts>(items(OS_ITEMS)),
                        std::make_shared<ScriptedFacts>(items(HARDWARE_ITEMS)), installation);
    const Locations dirs = std::vector<std::string>{"/usr/share/tarvi"};

    // Items are inserted in the order os, hardware, installation; first insertion fixes each key's
    // position, so hardware/architecture leads its map.
    const NestedData tree = collector.collectData(dirs);
    EXPECT_EQ(
        tree.data.dump(),
        R"({"os":{"name":"Linux","platform":"Linux-6.1.0-x86_64"},)"
        R"("hardware":{"architecture":"x86_64","disks":[],"cpu":{"cores":4},"memory":{"total":100}},)"
        R"("files":{"collectibles":["/usr/share/tarvi/version.txt"],"config":[],)"
        R"("logs":["/usr/share/tarvi/logs"]}})");

    // With std::nullopt the installation collector receives an empty Locations value, and the flag
    // is passed on as given; the first call shows that a one-argument collectData passes true.
    collector.collectData(std::nullopt, false);
    ASSERT_EQ(installation->calls.size(), 2u);
    EXPECT_EQ(installation->calls[0], std::make_pair(dirs, true));
    EXPECT_EQ(installation->calls[1], std::make_pair(Locations{}, false));
}

TEST(CollectorTest, DefaultsToTheHostCollectorsAndNeedsAnInstallationCollector) {
    auto installation = std::make_shared<ScriptedInstallation>(items({}));
    // A Collector built from the installation collector alone creates the host OS and system
    // collectors itself.
    const Collector collector(installation);
    EXPECT_NE(std::dynamic_pointer_cast<OsCollector>(collector.osCollector), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<SystemCollector>(collector.sysCollector), nullptr);
    EXPECT_EQ(collector.tarviCollector, installation);
    // A null installation collector is rejected at construction with std::invalid_argument.
    EXPECT_THROW(Collector(nullptr), std::invalid_argument);
}

struct ErrorCase {
    std::string name;
    // Throws the exception under test from inside a scripted collector.
    std::function<void()> raise;
    // Checks the error that collectData let out.
    std::function<void(const std::exception_ptr&)> check;
};

// Rethrows the stored inner exception to read its message; an inner exception that is not a
// std::exception would escape this function.
std::string innerText(const TarviCollectionError& error) {
    try {
        std::rethrow_exception(error.inner);
    } catch (const std::exception& inner) {
        return inner.what();
    }
}

// Only a cancelled search and rejected input are wrapped, each with the original kept as inner;
// every other exception reaches the caller as thrown, whichever collector raised it.
TEST(CollectorTest, MapsTheTwoExpectedFailuresAndPassesEveryOtherUnchanged) {
    const std::vector<ErrorCase> cases = {
        {"search found nothing",
         [] { throw OperationCanceledException("No Tarvion directory was found on the system!"); },
         [](const std::exception_ptr& caught) {
             try {
                 std::rethrow_exception(caught);
             } catch (const TarviInstallNotFoundError& error) {
                 EXPECT_STREQ(error.what(), "No Tarvi installation was found on the system!");
                 ASSERT_TRUE(error.inner);
                 EXPECT_EQ(innerText(error), "No Tarvion directory was found on the system!");
             }
         }},
        {"rejected input",
         [] { throw BadInputError("One or more paths is not a Tarvion installation directory!"); },
         [](const std::exception_ptr& caught) {
             try {
                 std::rethrow_exception(caught);
             } catch (const TarviInstallNotFoundError&) {
                 ADD_FAILURE() << "taken for a search that found nothing";
             } catch (const TarviCollectionError& error) {
                 EXPECT_STREQ(
                     error.what(),
                     "An error occured while collecting data about the Tarvion installation!");
                 ASSERT_TRUE(error.inner);
                 EXPECT_EQ(innerText(error),
                           "One or more paths is not a Tarvion installation directory!");
             }
         }},
        {"YAML reader error passes unwrapped",
         [] { throw YamlReaderError("Cannot parse tarvi-services-config.yml"); },
         [](const std::exception_ptr& caught) {
             try {
                 std::rethrow_exception(caught);
             } catch (const TarviCollectionError&) {
                 ADD_FAILURE() << "wrapped";
             } catch (const YamlReaderError& error) {
                 EXPECT_STREQ(error.what(), "Cannot parse tarvi-services-config.yml");
             }
         }},
        {"file-system error passes unchanged",
         [] {
             throw std::filesystem::filesystem_error("Cannot read the usage of the file system",
                                                     "/mnt/x",
                                                     std::make_error_code(std::errc::io_error));
         },
         [](const std::exception_ptr& caught) {
             try {
                 std::rethrow_exception(caught);
             } catch (const std::filesystem::filesystem_error& error) {
                 EXPECT_EQ(error.code(), std::errc::io_error);
                 EXPECT_EQ(error.path1(), "/mnt/x");
             }
         }},
        {"a collection error of a collector's own passes unchanged",
         [] { throw TarviCollectionError("Own message"); },
         [](const std::exception_ptr& caught) {
             try {
                 std::rethrow_exception(caught);
             } catch (const TarviCollectionError& error) {
                 EXPECT_STREQ(error.what(), "Own message");
                 EXPECT_FALSE(error.inner);
             }
         }},
        {"an interrupt passes unchanged", [] { throw Interrupted{}; },
         [](const std::exception_ptr& caught) {
             try {
                 std::rethrow_exception(caught);
             } catch (const Interrupted&) {
                 SUCCEED();
             }
         }},
    };
    for (const ErrorCase& c : cases) {
        // Positions 0, 1 and 2 are the OS, hardware and installation collectors, so the mapping is
        // checked for a failure in each one.
        for (const int failing : {0, 1, 2}) {
            SCOPED_TRACE(c.name + ", collector " + std::to_string(failing));
            // c is captured by reference and stays valid through the loop body; position, failing
            // and the item list are copied into each producer.
            const auto produce = [&](int position, const CollectedItems& list) {
                return [&c, position, failing, list]() -> CollectedItems {
                    // Only the collector at the failing position throws; the others return their
                    // normal items.
                    if (position == failing) {
                        c.raise();
                    }
                    return list;
                };
            };
            Collector collector(std::make_shared<ScriptedFacts>(produce(0, OS_ITEMS)),
                                std::make_shared<ScriptedFacts>(produce(1, HARDWARE_ITEMS)),
                                std::make_shared<ScriptedInstallation>(produce(2, LOCAL_ITEMS)));
            std::exception_ptr caught;
            try {
                collector.collectData(std::vector<std::string>{"/srv/tarvi"}, true);
            } catch (...) {
                caught = std::current_exception();
            }
            ASSERT_TRUE(caught) << "no error";
            // An exception type the check does not catch escapes the check and lands in the
            // catch-all below, which reports it as the wrong kind.
            try {
                c.check(caught);
            } catch (...) {
                ADD_FAILURE() << "an error of another kind came out";
            }
        }
    }
}

#ifndef _WIN32
// Linux only: it runs Linux's python3, on directory names that are not UTF-8.

// Python reads the document, writes it again with indent=4 and prints "same" when that is our
// text byte for byte; then prints, in hex, the bytes of each log path after surrogateescape.
constexpr const char* PYTHON_CHECK = R"(
import json, sys
text = open(sys.argv[1], encoding="ascii").read()
document = json.loads(text)
print("same" if json.dumps(document, indent=4) == text else "differs")
print(list(document), list(document["hardware"]))
for path in document["files"]["logs"]:
    print(path.encode("utf-8", "surrogateescape").hex())
)";

// Uses the host OS and system collectors with scripted installation data, then has python3 re-read
// the written file to confirm that key order, indentation, number format and escaping all match
// what Python itself would write.
TEST(CollectorTest, AHostTreeIsWrittenAsPythonWritesIt) {
    TempDirectory scratch;
    // A log directory whose name is Latin-1, not UTF-8, beside one in UTF-8.
    const std::string latin1 = scratch.path() + "/logs-caf\xe9";
    // A UTF-8 name beside the Latin-1 one shows that valid text and invalid bytes both survive the
    // round trip.
    const std::string utf8 = scratch.path() + "/logs-caf\xc3\xa9";
    std::filesystem::create_directory(latin1);
    std::filesystem::create_directory(utf8);
    auto installation = std::make_shared<ScriptedInstallation>(
        items({{"files/collectibles", Json::array()},
               {"files/config", Json::array({scratch.path() + "/tarvi-services-config.yml"})},
               {"files/logs", Json::array({latin1, utf8})}}));

    const NestedData tree = Collector(installation).collectData(std::nullopt, true);
    const std::string file = scratch.path() + "/moledata.json";
    // The file must be pure ASCII, since the script opens it with encoding="ascii"; any raw
    // non-ASCII byte would make Python fail and the exit code would not be zero.
    test::writeFile(file, jsonText(tree.data));

    test::ProcessOptions options;
    // With -c, sys.argv[1] in the script is the file path given here.
    options.argv = {"python3", "-c", PYTHON_CHECK, file};
    const test::ProcessResult result = test::runProcess(options);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // Lower-case hex, two digits per byte with the high nibble first, matching the output of
    // Python's bytes.hex().
    const auto hex = [](const std::string& bytes) {
        static constexpr char DIGITS[] = "0123456789abcdef";
        std::string text;
        for (const char c : bytes) {
            text += DIGITS[static_cast<unsigned char>(c) >> 4];
            text += DIGITS[static_cast<unsigned char>(c) & 0xF];
        }
        return text;
    };
    // The hex lines match only when each path comes back from JSON, through surrogateescape, as
    // exactly its original bytes, so bytes that are not UTF-8 must be written as escapes that map
    // back to the same bytes.
    EXPECT_EQ(result.out,
              "same\n"
              "['os', 'hardware', 'files'] ['architecture', 'disks', 'cpu', 'memory']\n" +
                  hex(latin1) + "\n" + hex(utf8) + "\n");
}
#endif

} // namespace
} // namespace tarvimedic
