/*
 * Tests the input-validation helpers: regex matching anchored at the start, validators built from
 * a pattern and a message, list validators, path and container existence checks, and the
 * interactive prompt loop fed through StdinFeed. The prompt tests compare the exact captured
 * stdout, so any change to prompt or error wording must be mirrored here. The second namespace
 * block uses test::EngineTest to create real containers for the container lookups.
 */
#include "tarvimedic/startup/inputvalidator.hpp"

#include "support/engine.hpp"
#include "support/files.hpp"
#include "support/stdinfeed.hpp"
#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/pipeline/tarvimedic.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace tarvimedic {
namespace {

using test::StdinFeed;
using ::testing::ElementsAre;

// The rule needs four or more digits and nothing else, and the non-ASCII rows show that digits
// outside ASCII count. _match anchors only at the start, so the rejection of "1234 " must come
// from the rule pattern itself.
TEST(InputValidatorTest, TicketRuleMatchesAnchoredOnTheWholeInput) {
    struct Case {
        std::string input;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"1234", true},
        {"0001234", true},
        {"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94", true}, // full-width digits
        {"\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4", true},                 // Arabic-Indic digits
        {"123", false},
        {"#1234", false},
        {"12 34", false},
        {"1234 ", false},
        {" 1234", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(_match(c.input, TICKET_NUMBER_VALIDATION_STRING), c.matches);
    }
}

TEST(InputValidatorTest, MatchIsAnchoredAtTheStartOnly) {
    EXPECT_TRUE(_match("abcdef", "abc"));
    EXPECT_FALSE(_match("xabc", "abc"));
}

TEST(InputValidatorTest, ValidateReturnsTheWholeInputOrRejects) {
    // The result is the whole input, not the matched prefix, and a failure carries the given
    // message word for word.
    EXPECT_EQ(_validate("abcdef", "abc", "bad"), "abcdef");
    try {
        _validate("xyz", "abc", "Ticket Number is invalid!");
        FAIL() << "no error";
    } catch (const BadInputError& e) {
        EXPECT_STREQ(e.what(), "Ticket Number is invalid!");
    }
    const ItemValidator validator = makeValidatorFunc("\\d+", "digits only");
    // "12ab" passes because "\d+" only has to match at the start.
    EXPECT_EQ(validator("12ab"), "12ab");
    EXPECT_THROW(validator("ab12"), BadInputError);
}

TEST(InputValidatorTest, MultiValidatorStopsAtTheFirstFailure) {
    std::vector<std::string> seen;
    // Each item goes through the item validator in order. The first throw ends the call, so "c" is
    // never seen. An absent list and an empty list both come back as nullopt.
    const ListValidator validator = multiValidator([&](const std::string& item) {
        seen.push_back(item);
        if (item == "bad") {
            throw BadInputError(item + " rejected");
        }
        return item + "!";
    });
    EXPECT_EQ(validator(std::vector<std::string>{"a", "b"}),
              (std::vector<std::string>{"a!", "b!"}));
    seen.clear();
    EXPECT_THROW(validator(std::vector<std::string>{"a", "bad", "c"}), BadInputError);
    EXPECT_THAT(seen, ElementsAre("a", "bad"));
    EXPECT_EQ(validator(std::nullopt), std::nullopt);
    EXPECT_EQ(validator(std::vector<std::string>{}), std::nullopt);
}

TEST(InputValidatorTest, PathsExistAcceptsFilesAndRejectsBrokenLinks) {
    const TempDirectory dir;
    const std::string file = dir.path() + "/file.txt";
    test::writeFile(file, "x");
    const std::string broken = dir.path() + "/broken";
    std::filesystem::create_symlink(dir.path() + "/nowhere", broken);
    const std::string link = dir.path() + "/link";
    std::filesystem::create_symlink(file, link);

    // Existence follows symbolic links. A link to a file passes, a dangling link is rejected with
    // its own path quoted in the message, and accepted paths are returned unchanged.
    EXPECT_EQ(validatePathsExist(std::vector<std::string>{dir.path(), file, link}),
              (std::vector<std::string>{dir.path(), file, link}));
    try {
        validatePathsExist(std::vector<std::string>{file, broken});
        FAIL() << "no error";
    } catch (const BadInputError& e) {
        EXPECT_EQ(std::string(e.what()), "The directory path \"" + broken + "\" does not exist!");
    }
}

TEST(InputValidatorTest, EmptyLocationsNeedNoEngine) {
    // For both installation types, an empty or absent list returns nullopt without any container
    // lookup or path check.
    for (const auto& type : {LOCAL_INSTALLATION_TYPE, DOCKER_INSTALLATION_TYPE}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(validateTarviLocations(std::vector<std::string>{}, type), std::nullopt);
        EXPECT_EQ(validateTarviLocations(std::nullopt, type), std::nullopt);
    }
}

TEST(InputValidatorTest, DefaultIfNoneReplacesOnlyAnAbsentReference) {
    auto given = std::make_shared<std::vector<int>>();
    // A non-null pointer is returned as is, even when its vector is empty. Only a null pointer is
    // replaced, here by a new vector holding three copies of 7.
    EXPECT_EQ(defaultIfNone(given), given);
    auto made = defaultIfNone(std::shared_ptr<std::vector<int>>(), 3, 7);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(*made, (std::vector<int>{7, 7, 7}));
}

// input is the whole stdin feed, one entry per line, and output is the exact stdout. Typed lines
// are not echoed, so prompts appear run together, as in "E: C: ".
struct PromptCase {
    std::string name;
    std::string input;
    MatchCase matchCase;
    std::string result;
    std::string output;
};

TEST(InputValidatorTest, PromptLoopAsksAgainUntilValidAndConfirmed) {
    const ItemValidator letters = makeValidatorFunc("[A-Za-z]+$", "Name is invalid!");
    // An entry is validated, then confirmed with a second prompt. A rejection at either prompt, or
    // a mismatch, prints the message and "Please try again." and starts over at the first prompt.
    // With MatchCase::no, entries are compared ignoring case and the lower-case form is returned.
    const std::vector<PromptCase> cases = {
        {"accepted at once", "abc\nabc\n", MatchCase::yes, "abc", "E: C: "},
        {"rejected, then accepted", "a1\nabc\nabc\n", MatchCase::yes, "abc",
         "E: Name is invalid!\nPlease try again.\nE: C: "},
        {"second entry invalid gives the rejection, then the first prompt", "abc\n1\nabc\nabc\n",
         MatchCase::yes, "abc", "E: C: Name is invalid!\nPlease try again.\nE: C: "},
        {"mismatch", "abc\nabd\nabc\nabc\n", MatchCase::yes, "abc",
         "E: C: Entries did not match!\nPlease try again.\nE: C: "},
        {"case differs and matters", "Abc\nabc\nAbc\nAbc\n", MatchCase::yes, "Abc",
         "E: C: Entries did not match!\nPlease try again.\nE: C: "},
        {"case differs and does not matter: lower case returned", "AbC\nabc\n", MatchCase::no,
         "abc", "E: C: "},
        {"no trimming of blanks", " abc\nabc\nabc\n", MatchCase::yes, "abc",
         "E: Name is invalid!\nPlease try again.\nE: C: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StdinFeed feed(c.input);
        ::testing::internal::CaptureStdout();
        const std::string result = promptForValidInput("E: ", letters, "C: ", c.matchCase);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(result, c.result);
    }
}

TEST(InputValidatorTest, PromptLoopWithoutConfirmationAndEndOfInput) {
    // An empty pattern accepts anything, a trailing "\r\n" is stripped, and without a confirmation
    // prompt only "P: " is printed.
    const ItemValidator any = makeValidatorFunc("", "never");
    {
        StdinFeed feed("value\r\n");
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(promptForValidInput("P: ", any), "value");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "P: ");
    }
    {
        StdinFeed feed("");
        ::testing::internal::CaptureStdout();
        // End of input throws rather than looping forever. The capture is still ended afterwards
        // so that later output is not swallowed.
        EXPECT_ANY_THROW(promptForValidInput("P: ", any));
        ::testing::internal::GetCapturedStdout();
    }
}

} // namespace
} // namespace tarvimedic

namespace tarvimedic {
namespace {

class ContainerValidationTest : public test::EngineTest {};

TEST_F(ContainerValidationTest, KnownContainersComeBackAsGiven) {
    const std::string image = engine.importImage();
    const std::string name = engine.uniqueName("web");
    const std::string id = engine.createContainer(image, name);
    // Both a name and a 12-character id prefix are accepted, and the list comes back as given
    // rather than being resolved to full ids.
    const std::vector<std::string> given = {name, id.substr(0, 12)};
    EXPECT_EQ(validateTarviLocations(given, DOCKER_INSTALLATION_TYPE), given);
}

TEST_F(ContainerValidationTest, UnknownContainerIsBadInput) {
    const std::string missing = engine.uniqueName("missing");
    try {
        validateContainersExist(std::vector<std::string>{missing});
        FAIL() << "no error";
    } catch (const BadInputError& e) {
        EXPECT_EQ(std::string(e.what()), "Could not retrieve container: \"" + missing + "\"");
    }
}

} // namespace
} // namespace tarvimedic
