// The program's start-up through the real binary: options, configuration file, locations.

#include "support/files.hpp"
#include "support/installedbinary.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace tarvimedic::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The prompts end without a line break, so what the program prints next lands on the same line;
// the expected lines below join prompts and replies that way.
const std::string ENTER_TICKET =
    "Please enter your Support Ticket Number, excluding the '#' prefix: ";
const std::string CONFIRM_TICKET = "Please confirm your Ticket Number: ";

TEST(StartupTest, VersionPrintsExactlyTheVersion) {
    InstalledBinary binary;
    // The version option is also accepted in the shortened forms "--ver" and "--vers".
    for (const std::string option : {"--version", "--ver", "--vers"}) {
        SCOPED_TRACE(option);
        const auto result = binary.run({option});
        EXPECT_EQ(result.exitCode, 0);
        // The output is only the version and a line end, and standard error stays empty.
        EXPECT_EQ(result.out, "2.3.0\n");
        EXPECT_EQ(result.err, "");
    }
}

TEST(StartupTest, InfoPrintsTheNoticeLine) {
    InstalledBinary binary;
    const auto result = binary.run({"-i"});
    EXPECT_EQ(result.exitCode, 0);
    // The notice is the only line printed.
    EXPECT_THAT(lines(result.out), ElementsAre(StartsWith("TarviMedic Support Utility,")));
}

TEST(StartupTest, HelpListsTheOptionsInOrderWithTheirTexts) {
    InstalledBinary binary;
    const auto result = binary.run({"-h"});
    ASSERT_EQ(result.exitCode, 0);
    const std::vector<std::string> inOrder = {
        "usage: TarviMedic",
        "TarviMedic is a tool designed to aid our support staff",
        "Program description: Scan this machine for Tarvion install",
        "-h, --help",
        "-d, --docker",
        "set tarvimedic to retrieve files from a dockerized",
        "-dir DIRECTORYPATHS [DIRECTORYPATHS ...]",
        "specify the Tarvion installation directory",
        "-conf [CONFIGFILEPATH], --config-file [CONFIGFILEPATH]",
        "specify the path to a TarviMedic configuration file",
        "-o, --offline",
        "run the program in offline mode",
        "-i, --info",
        "display general information about the program",
        "--version",
        "-g, --no-gui",
        "run the program solely from the command line (this is",
    };
    // `at` moves past each found text, so every fragment must appear after the one before it; a
    // missing or reordered option fails with the whole help text shown.
    std::string::size_type at = 0;
    for (const auto& text : inOrder) {
        const auto found = result.out.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n"
                                            << result.out;
        at = found + text.size();
    }
}

TEST(StartupTest, UsageErrorsGoToStandardErrorWithStatusTwo) {
    InstalledBinary binary;
    // An unknown option, "-dir" with no value, "-dir" followed by another option, a stray
    // positional word, and an unknown option after valid ones.
    const std::vector<std::vector<std::string>> cases = {
        {"--frobnicate"}, {"-dir"}, {"-dir", "-o"}, {"stray"}, {"-o", "--conf=a", "-x"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto result = binary.run(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(result.err, StartsWith("usage: TarviMedic"));
        EXPECT_THAT(result.err, HasSubstr("TarviMedic: error: "));
    }
}

struct ConfigCase {
    std::string name;
    std::vector<std::string> args;
    // File to create beside the executable (relative name) and its content.
    std::string file;
    std::string content;
    // Expected first stdout line (the message), or empty when the ticket prompt follows.
    std::string message;
    int exitCode;
};

// Each case runs a fresh binary with no input and checks the first output line and the exit code;
// a ticket may come as text or as a number.
TEST(StartupTest, ConfigurationFileCases) {
    const std::vector<ConfigCase> cases = {
        {"no file: the prompt follows", {}, "", "", "", 0},
        {"default name beside the executable",
         {},
         "tarvimedic-config.json",
         R"({"ticketNumber": "98765"})",
         "Ticket Number is: 98765",
         0},
        {"relative -conf resolved against the executable",
         {"-conf", "settings.json"},
         "settings.json",
         R"({"ticketNumber": 4242, "other": true})",
         "Ticket Number is: 4242",
         0},
        {"-conf without a value uses the default",
         {"-conf"},
         "tarvimedic-config.json",
         R"({"ticketNumber": "5555"})",
         "Ticket Number is: 5555",
         0},
        {"-conf with an empty value uses the default",
         {"-conf", ""},
         "tarvimedic-config.json",
         R"({"ticketNumber": "5556"})",
         "Ticket Number is: 5556",
         0},
        {"--config-file=value",
         {"--config-file=alt.json"},
         "alt.json",
         R"({"ticketNumber": "777"})",
         "Ticket Number is: 777",
         0},
        {"prefix with =value",
         {"--conf=alt.json"},
         "alt.json",
         R"({"ticketNumber": "778"})",
         "Ticket Number is: 778",
         0},
        {"a name without .json",
         {"-conf", "settings.txt"},
         "settings.txt",
         R"({"ticketNumber": "1"})",
         "File at path {dir}/settings.txt is not a valid configuration file!",
         255},
        {"not JSON",
         {},
         "tarvimedic-config.json",
         "ticketNumber: 1234",
         "An error occured while attempting to load the configuration file!",
         255},
        {"an array at top level",
         {},
         "tarvimedic-config.json",
         R"([{"ticketNumber": "1234"}])",
         "An error occured while attempting to load the configuration file!",
         255},
        {"missing key",
         {},
         "tarvimedic-config.json",
         R"({"ticket": "1234"})",
         "An error occured while attempting to load the configuration file!",
         255},
        {"a directory named like a configuration file",
         {},
         "tarvimedic-config.json/",
         "",
         "An IO error occured while attempting to load the configuration file! Inner exception: "
         "Is a directory",
         255},
        {"a ticket of letters is taken unchecked",
         {},
         "tarvimedic-config.json",
         R"({"ticketNumber": "abc"})",
         "Ticket Number is: abc",
         0},
        {"a negative whole number",
         {},
         "tarvimedic-config.json",
         R"({"ticketNumber": -12})",
         "Ticket Number is: -12",
         0},
        {"an empty text counts as no ticket",
         {},
         "tarvimedic-config.json",
         R"({"ticketNumber": ""})",
         "",
         0},
        {"null counts as no ticket",
         {},
         "tarvimedic-config.json",
         R"({"ticketNumber": null})",
         "",
         0},
        {"zero counts as no ticket", {}, "tarvimedic-config.json", R"({"ticketNumber": 0})", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new installation per case keeps one case's configuration file out of the next.
        InstalledBinary binary;
        if (!c.file.empty()) {
            const std::string path = binary.dir() + "/" + c.file;
            if (c.file.back() == '/') {
                std::filesystem::create_directories(path);
            } else {
                writeFile(path, c.content);
            }
        }
        // End of input at the ticket prompt or at the closing prompt: no run is started.
        const auto result = binary.run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        const auto out = lines(result.out);
        ASSERT_FALSE(out.empty());
        if (c.message.empty()) {
            EXPECT_THAT(out.front(), StartsWith(ENTER_TICKET));
        } else {
            std::string expected = c.message;
            // "{dir}" is five characters; it is replaced by the binary's directory, e.g.
            // "{dir}/settings.txt" becomes that directory followed by "/settings.txt".
            const auto at = expected.find("{dir}");
            if (at != std::string::npos) {
                expected.replace(at, 5, binary.dir());
            }
            EXPECT_EQ(out.front(), expected);
        }
        // A refused configuration ends the run right after its message, with no prompt after it.
        if (c.exitCode == 255) {
            EXPECT_EQ(out.size(), 1u) << result.out;
        }
    }
}

TEST(StartupTest, AbsoluteConfigPathIsUsedUnchanged) {
    InstalledBinary binary;
    const TempDirectory elsewhere;
    writeFile(elsewhere.path() + "/cfg.json", R"({"ticketNumber": "31337"})");
    const auto result = binary.run({"-conf", elsewhere.path() + "/cfg.json"});
    // A plain string given to EXPECT_THAT is matched by equality, so the first line must be
    // exactly this text.
    EXPECT_THAT(lines(result.out).front(), "Ticket Number is: 31337");
}

TEST(StartupTest, MissingDirectoryStopsBeforeTheConfigurationIsRead) {
    InstalledBinary binary;
    const TempDirectory existing;
    // A broken configuration file would give its own message if it were read.
    writeFile(binary.dir() + "/tarvimedic-config.json", "broken");
    const std::string missing = existing.path() + "/missing";
    // Both paths follow a single "-dir"; the first exists, the second is reported by name.
    const auto result = binary.run({"-dir", existing.path(), missing});
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.out, "The directory path \"" + missing + "\" does not exist!\n");
}

// A log setting of the wrong type or form stops start-up with a message that names it, before
// the ticket is echoed or anything is collected.
TEST(StartupTest, LogSettingsOfTheWrongFormAreRefused) {
    // Each case pairs a configuration with the quoted key its message must name: a word or a
    // negative number for logsSince, a text for maxLogFileBytes or excludeLogs.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"ticketNumber": 1234, "logsSince": "yesterday"})", "\"logsSince\""},
        {R"({"ticketNumber": 1234, "logsSince": -3})", "\"logsSince\""},
        {R"({"ticketNumber": 1234, "maxLogFileBytes": "25MB"})", "\"maxLogFileBytes\""},
        {R"({"ticketNumber": 1234, "excludeLogs": "x"})", "\"excludeLogs\""},
    };
    const TempDirectory installation;
    writeFile(installation.path() + "/tarvi-services-config.yml", "logging.directory: logs\n");
    writeFile(installation.path() + "/logs/server.log", "started\n");
    for (const auto& [config, key] : cases) {
        SCOPED_TRACE(config);
        InstalledBinary binary;
        writeFile(binary.dir() + "/tarvimedic-config.json", config);
        const auto result = binary.run({"-o", "-dir", installation.path()});
        EXPECT_EQ(result.exitCode, 255);
        const auto out = lines(result.out);
        // Only the message line is printed: no ticket echo, nothing on standard error, no archive
        // and no temporary files.
        ASSERT_EQ(out.size(), 1u) << result.out;
        EXPECT_THAT(out.front(), StartsWith("The configuration file's " + key + " must be "));
        EXPECT_EQ(result.err, "");
        EXPECT_THAT(binary.archives(), IsEmpty());
        EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
    }
}

TEST(StartupTest, TicketDialogueRejectsMismatchesAndAccepts) {
    InstalledBinary binary;
    // "12a4" is refused; "123456" then "123465" do not match; "123456" twice is accepted, so the
    // fifth output line holds both prompts and the accepted ticket.
    const std::string input = "12a4\n123456\n123465\n123456\n123456\n";
    const auto dialogue = binary.run({}, input);
    const auto out = lines(dialogue.out);
    ASSERT_GE(out.size(), 6u) << dialogue.out;
    EXPECT_EQ(out[0], ENTER_TICKET + "Ticket Number is invalid!");
    EXPECT_EQ(out[1], "Please try again.");
    EXPECT_EQ(out[2], ENTER_TICKET + CONFIRM_TICKET + "Entries did not match!");
    EXPECT_EQ(out[3], "Please try again.");
    EXPECT_EQ(out[4], ENTER_TICKET + CONFIRM_TICKET + "Ticket Number is: 123456");
}

TEST(StartupTest, TicketRuleCases) {
    struct Case {
        std::string entry;
        bool accepted;
    };
    // Four digits pass and leading zeros are kept, while three digits, a '#', an inner or edge
    // space, or an empty line are refused.
    const std::vector<Case> cases = {
        {"1234", true},
        {"0001234", true},
        {"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94", true},
        {"123", false},
        {"#1234", false},
        {"12 34", false},
        {" 1234", false},
        {"1234 ", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        InstalledBinary binary;
        // The same entry is given twice, to answer the prompt and then the confirmation.
        const auto result = binary.run({}, c.entry + "\n" + c.entry + "\n");
        const auto out = lines(result.out);
        ASSERT_FALSE(out.empty());
        if (c.accepted) {
            // An accepted entry is echoed exactly as typed.
            EXPECT_EQ(out[0], ENTER_TICKET + CONFIRM_TICKET + "Ticket Number is: " + c.entry);
        } else {
            EXPECT_EQ(out[0], ENTER_TICKET + "Ticket Number is invalid!");
            // The second entry answers the first prompt again, never the confirmation.
            EXPECT_EQ(out[2], ENTER_TICKET + "Ticket Number is invalid!");
        }
    }
}

TEST(StartupTest, EndOfInputDuringIntakeIsReportedNotHung) {
    InstalledBinary binary;
    // The one line answers the first prompt; the confirmation then meets end of input, which is
    // reported as an error, and the status is still 0.
    const auto result = binary.run({}, "123456\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(lines(result.out),
                ElementsAre(ENTER_TICKET + CONFIRM_TICKET + "EOF when reading a line",
                            "An unexpected error occured, process was aborted!",
                            "Press enter key to exit"));
}

TEST(StartupTest, InterruptAtThePromptEndsWithStatusOne) {
    InstalledBinary binary;
    ProcessOptions options;
    // Standard input stays open so the program waits at the prompt; it is interrupted once the
    // prompt text appears, exits with status 1, prints nothing more and leaves no temporary files.
    options.closeStdin = false;
    options.interruptWhenOutputHas = ENTER_TICKET;
    const auto result = binary.run(options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, ENTER_TICKET);
    EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
}

} // namespace
} // namespace tarvimedic::test
