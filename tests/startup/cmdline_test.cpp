/*
 * Checks the command-line parser against fixed expectations. The program's own option table is
 * checked for defaults, parsed values, exit texts and the exact help layout. Small parsers built
 * inside each test cover abbreviation matching, one-value options, derived destinations, wrapping
 * on a narrow terminal and rejected declarations. Every parse goes through parseOk or parseExit,
 * which turn an unexpected ParserExit, or an exit that never comes, into a recorded failure.
 * USAGE, OPTIONS_SECTION and HELP are shared expected texts, and HELP is assembled from the other
 * two, so changing one option's wording means editing OPTIONS_SECTION only.
 */
#include "tarvimedic/startup/cmdline.hpp"

#include "start_tarvimedic.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvimedic::cmdline {
namespace {

using Strings = std::vector<std::string>;

// The program's own option table.
ArgumentParser programLikeParser(const std::string& prog = "TarviMedic",
                                 const std::string& description = PROGRAM_DESC) {
    // Taking the name and description as parameters lets HelpScreenLayout reuse the real option
    // table with a long name and an empty description.
    return makeParser(prog, description);
}

// The continuation line is indented 18 spaces, the width of "usage: " (7) plus the 10-character
// program name plus one space, so wrapped groups line up under the first one.
const std::string USAGE = "usage: TarviMedic [-h] [-d] [-dir DIRECTORYPATHS [DIRECTORYPATHS ...]]\n"
                          "                  [-conf [CONFIGFILEPATH]] [-o] [-i] [--version] [-g]\n";

// The help column starts at 24 (two-space indent plus 22). An invocation too long to fit before
// that column, like the -dir and -conf entries, puts its help on the next line at column 24.
const std::string OPTIONS_SECTION =
    "options:\n"
    "  -h, --help            show this help message and exit\n"
    "  -d, --docker          set tarvimedic to retrieve files from a dockerized\n"
    "                        Tarvion server, requires the container's id or name\n"
    "                        instead of the installation directory\n"
    "  -dir DIRECTORYPATHS [DIRECTORYPATHS ...]\n"
    "                        specify the Tarvion installation directory\n"
    "  -conf [CONFIGFILEPATH], --config-file [CONFIGFILEPATH]\n"
    "                        specify the path to a TarviMedic configuration file\n"
    "  -o, --offline         run the program in offline mode\n"
    "  -i, --info            display general information about the program\n"
    "  --version             show program's version number and exit\n"
    "  -g, --no-gui          run the program solely from the command line (this is\n"
    "                        enabled by default with Linux)\n";

// The two description lines must equal what PROGRAM_DESC renders to after wrapping, because
// HelpScreenLayout compares formatHelp of the real parser with this text.
const std::string HELP =
    USAGE + "\n" +
    "TarviMedic is a tool designed to aid our support staff in quickly gathering\n"
    "information needed to resolve customer issues.\n"
    "Program description: Scan this machine for Tarvion install, collect system\n"
    "details and log files, create an archive and send to Brenmoor Support.\n"
    "\n" +
    OPTIONS_SECTION;

// Brackets each argument so that empty strings and embedded blanks stay visible in the trace. For
// example {"-conf="} traces as [-conf=] and {"-dir", "a b"} as [-dir][a b].
std::string joinedArgs(const Strings& args) {
    std::string text;
    for (const std::string& arg : args) {
        text += "[" + arg + "]";
    }
    return text;
}

// Parses and expects no exit.
ParsedArguments parseOk(const ArgumentParser& parser, const Strings& args) {
    // There is no ParsedArguments to hand back, so after the failure records the status and both
    // texts, the rethrow ends the current test body.
    try {
        return parser.parse(args);
    } catch (const ParserExit& exit) {
        ADD_FAILURE() << "exited with " << exit.status << ": " << exit.out << exit.err;
        throw;
    }
}

// Parses and expects an exit.
ParserExit parseExit(const ArgumentParser& parser, const Strings& args) {
    try {
        parser.parse(args);
    } catch (const ParserExit& exit) {
        return exit;
    }
    ADD_FAILURE() << "no exit";
    // No case expects status -100, so the caller's status check also fails instead of passing by
    // accident.
    return {-100, "", ""};
}

TEST(CmdlineTest, DefaultsWhenNothingIsGiven) {
    // With no arguments every destination still exists: the install type reads "local",
    // directoryPaths is absent, and configFilePath holds a file name.
    const ParsedArguments args = parseOk(programLikeParser(), {});
    EXPECT_EQ(args.text("targetInstallationType"), "local");
    EXPECT_EQ(args.values("directoryPaths"), std::nullopt);
    EXPECT_EQ(args.value("configFilePath"), "tarvimedic-config.json");
    EXPECT_FALSE(args.flag("isOfflineModeSelected"));
    EXPECT_FALSE(args.flag("isHeadlessMode"));
}

TEST(CmdlineTest, ParsesValuesLikeArgparse) {
    struct Case {
        Strings args;
        std::map<std::string, Value> expected;
    };
    // A default Value is the absent state that an optional-value option gets when it is named
    // without a value. It differs from an empty string: "-conf" yields absent, while "-conf="
    // yields "".
    const Value absent;
    // The rows cover unique prefixes (--doc, -con, --c), a repeated option replacing the earlier
    // value rather than appending to it, a list that stops at the next option, "-5" taken as a
    // value, attached "=" values and clustered flags such as -og.
    const std::vector<Case> cases = {
        {{"-d"}, {{"targetInstallationType", "docker"}}},
        {{"--docker"}, {{"targetInstallationType", "docker"}}},
        {{"--doc"}, {{"targetInstallationType", "docker"}}},
        {{"-dir", "a", "b", "-o"},
         {{"directoryPaths", Strings{"a", "b"}}, {"isOfflineModeSelected", true}}},
        {{"-o", "-dir", "a"}, {{"directoryPaths", Strings{"a"}}, {"isOfflineModeSelected", true}}},
        {{"-dir", "a", "-dir", "b", "c"}, {{"directoryPaths", Strings{"b", "c"}}}},
        {{"-dir", "-5", "a b"}, {{"directoryPaths", Strings{"-5", "a b"}}}},
        {{"-dir=a"}, {{"directoryPaths", Strings{"a"}}}},
        {{"-conf"}, {{"configFilePath", absent}}},
        {{"-conf", "-o"}, {{"configFilePath", absent}, {"isOfflineModeSelected", true}}},
        {{"-conf", "x.json"}, {{"configFilePath", "x.json"}}},
        {{"-con", "x.json"}, {{"configFilePath", "x.json"}}},
        {{"-conf=x.json"}, {{"configFilePath", "x.json"}}},
        {{"-conf="}, {{"configFilePath", ""}}},
        {{"--config-file=x.json"}, {{"configFilePath", "x.json"}}},
        {{"--conf=x.json"}, {{"configFilePath", "x.json"}}},
        {{"--c", "x.json"}, {{"configFilePath", "x.json"}}},
        {{"--config-file", "a=b"}, {{"configFilePath", "a=b"}}},
        {{"-conf", "a", "-conf", "b"}, {{"configFilePath", "b"}}},
        {{"-conf", "a", "-conf"}, {{"configFilePath", absent}}},
        {{"--no"}, {{"isHeadlessMode", true}}},
        {{"-og"}, {{"isOfflineModeSelected", true}, {"isHeadlessMode", true}}},
        {{"-do"}, {{"targetInstallationType", "docker"}, {"isOfflineModeSelected", true}}},
        {{"--"}, {}},
    };
    // Every row reuses this one parser, so the test also shows that parse keeps no state between
    // calls.
    const ArgumentParser parser = programLikeParser();
    for (const Case& c : cases) {
        SCOPED_TRACE(joinedArgs(c.args));
        const ParsedArguments args = parseOk(parser, c.args);
        for (const auto& [dest, value] : c.expected) {
            SCOPED_TRACE(dest);
            // raw compares the stored Value itself, so an absent value and an empty string count
            // as different results.
            EXPECT_EQ(args.raw(dest), value);
        }
    }
}

// Help, version and info exit as soon as their option is reached. Later errors (-o -h -dir) and
// earlier unknown arguments (-x stray -h) do not stop them, and only the first of --version and -i
// acts. An ambiguous abbreviation still fails after -h, so abbreviations are resolved before any
// option acts.
TEST(CmdlineTest, ExitsLikeArgparse) {
    struct Case {
        Strings args;
        int status;
        std::string out;
        std::string errorMessage; // after "TarviMedic: error: "; empty when nothing on stderr
    };
    // "-dir -x a" fails because -x looks like an option, which leaves -dir empty. "-con=x" is
    // rejected while "-dir=a" is accepted, so a single-dash prefix with an attached value is not
    // expanded. "-dx" reads as -d followed by "x" as an explicit argument.
    const std::vector<Case> cases = {
        {{"-h"}, 0, HELP, ""},
        {{"--help"}, 0, HELP, ""},
        {{"--he"}, 0, HELP, ""},
        {{"-x", "stray", "-h"}, 0, HELP, ""},
        {{"-o", "-h", "-dir"}, 0, HELP, ""},
        {{"--version"}, 0, VERSION + "\n", ""},
        {{"--ver"}, 0, VERSION + "\n", ""},
        {{"--version", "-dir"}, 0, VERSION + "\n", ""},
        {{"-i"}, 0, PROGRAM_NOTICE + "\n", ""},
        {{"--inf", "--version"}, 0, PROGRAM_NOTICE + "\n", ""},
        {{"--version", "-i"}, 0, VERSION + "\n", ""},
        {{"-dir"}, 2, "", "argument -dir: expected at least one argument"},
        {{"-dir", "-o"}, 2, "", "argument -dir: expected at least one argument"},
        {{"-dir", "-x", "a"}, 2, "", "argument -dir: expected at least one argument"},
        {{"-dir", "--", "a"}, 2, "", "argument -dir: expected at least one argument"},
        {{"-dir", "--version"}, 2, "", "argument -dir: expected at least one argument"},
        {{"-x"}, 2, "", "unrecognized arguments: -x"},
        {{"-x", "--unknown=1", "-o"}, 2, "", "unrecognized arguments: -x --unknown=1"},
        {{"stray"}, 2, "", "unrecognized arguments: stray"},
        {{"-o", "stray", "-g", "more"}, 2, "", "unrecognized arguments: stray more"},
        {{"-"}, 2, "", "unrecognized arguments: -"},
        {{"--", "-o"}, 2, "", "unrecognized arguments: -o"},
        {{"-dir=a", "b"}, 2, "", "unrecognized arguments: b"},
        {{"-con=x"}, 2, "", "unrecognized arguments: -con=x"},
        {{"--docker=x"}, 2, "", "argument -d/--docker: ignored explicit argument 'x'"},
        {{"--offline="}, 2, "", "argument -o/--offline: ignored explicit argument ''"},
        {{"-dx"}, 2, "", "argument -d/--docker: ignored explicit argument 'x'"},
        {{"-di", "x"}, 2, "", "ambiguous option: -di could match -d, -dir"},
        {{"-h", "-di"}, 2, "", "ambiguous option: -di could match -d, -dir"},
    };
    const ArgumentParser parser = programLikeParser();
    for (const Case& c : cases) {
        SCOPED_TRACE(joinedArgs(c.args));
        const ParserExit exit = parseExit(parser, c.args);
        EXPECT_EQ(exit.status, c.status);
        EXPECT_EQ(exit.out, c.out);
        // Any error output is the usage text, the program name, "error:" and the message, ending
        // in one newline.
        EXPECT_EQ(exit.err, c.errorMessage.empty()
                                ? ""
                                : USAGE + "TarviMedic: error: " + c.errorMessage + "\n");
    }
}

// Destinations come from the first long name with dashes turned into underscores, as in
// config_file. "--con" picks --config-file alone, but "--co" matches all three long names. "--c=x"
// is reported with its "=x" still attached.
TEST(CmdlineTest, AbbreviationsMustBeUnambiguous) {
    ArgumentParser parser("tool");
    parser.add({
        {.strings = {"--color"}},
        {.strings = {"--config-file"}},
        {.strings = {"--count"}},
        {.strings = {"-verbose"}, .action = Action::storeTrue},
        {.strings = {"-version"}, .action = Action::storeTrue},
    });
    struct Case {
        Strings args;
        std::string dest;
        Value value;
    };
    const std::vector<Case> accepted = {
        {{"--col", "red"}, "color", "red"},   {{"--col=red"}, "color", "red"},
        {{"--con", "x"}, "config_file", "x"}, {{"--cou=3"}, "count", "3"},
        {{"-verb"}, "verbose", true},         {{"-vers"}, "version", true},
    };
    for (const Case& c : accepted) {
        SCOPED_TRACE(joinedArgs(c.args));
        EXPECT_EQ(parseOk(parser, c.args).raw(c.dest), c.value);
    }
    struct Ambiguous {
        Strings args;
        std::string message;
    };
    const std::vector<Ambiguous> rejected = {
        {{"--co", "x"}, "ambiguous option: --co could match --color, --config-file, --count"},
        {{"--c=x"}, "ambiguous option: --c=x could match --color, --config-file, --count"},
        {{"--", "x"}, "unrecognized arguments: x"},
        {{"-ver"}, "ambiguous option: -ver could match -verbose, -version"},
    };
    for (const Ambiguous& c : rejected) {
        SCOPED_TRACE(joinedArgs(c.args));
        const ParserExit exit = parseExit(parser, c.args);
        EXPECT_EQ(exit.status, 2);
        EXPECT_TRUE(exit.out.empty());
        // The expected usage comes from formatUsage rather than a literal, so this test checks
        // only the error line.
        EXPECT_EQ(exit.err, parser.formatUsage() + "tool: error: " + c.message + "\n");
    }
}

// "-x -5" takes -5 as the value, "-xvalue" attaches it, and the last occurrence wins. The usage
// shows EXACT, the destination in upper case, as the metavar.
TEST(CmdlineTest, OneValueOptions) {
    ArgumentParser parser("tool");
    parser.add({.strings = {"-x", "--exact"}});
    EXPECT_EQ(parseOk(parser, {"-x", "-5"}).value("exact"), "-5");
    EXPECT_EQ(parseOk(parser, {"-xvalue"}).value("exact"), "value");
    EXPECT_EQ(parseOk(parser, {"--ex", "a", "-x", "b"}).value("exact"), "b");
    const ParserExit exit = parseExit(parser, {"--exact"});
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.err, "usage: tool [-h] [-x EXACT]\n"
                        "tool: error: argument -x/--exact: expected one argument\n");
}

TEST(CmdlineTest, HelpScreenLayout) {
    EXPECT_EQ(programLikeParser().formatHelp(), HELP);
    EXPECT_EQ(programLikeParser().formatUsage(), USAGE);

    // A long program name stands alone on the usage line; no description, no blank block.
    EXPECT_EQ(
        programLikeParser("a-rather-long-program-name-for-testing-the-usage-line", "").formatHelp(),
        "usage: a-rather-long-program-name-for-testing-the-usage-line\n"
        "       [-h] [-d] [-dir DIRECTORYPATHS [DIRECTORYPATHS ...]]\n"
        "       [-conf [CONFIGFILEPATH]] [-o] [-i] [--version] [-g]\n"
        "\n" +
            OPTIONS_SECTION);

    // Short invocations narrow the help column; options without help stand alone.
    ArgumentParser tool("tool", "Does things.");
    // The help column sits at 17, two spaces past the longest invocation "-n, --dry-run" (2 + 13 +
    // 2). -x has no help, so it stands alone with its default metavar X.
    tool.add({
        {.strings = {"-n", "--dry-run"}, .action = Action::storeTrue},
        {.strings = {"--level"}, .metavar = "N", .help = "how much, from one to ten"},
        {.strings = {"-x"}},
    });
    EXPECT_EQ(tool.formatHelp(), "usage: tool [-h] [-n] [--level N] [-x X]\n"
                                 "\n"
                                 "Does things.\n"
                                 "\n"
                                 "options:\n"
                                 "  -h, --help     show this help message and exit\n"
                                 "  -n, --dry-run\n"
                                 "  --level N      how much, from one to ten\n"
                                 "  -x X\n");
}

TEST(CmdlineTest, HelpScreenOnANarrowTerminal) {
    // At width 30, lines wrap at 28 columns. "usage: tool [-h] [-n] [--level N]" would need 33, so
    // [--level N] moves to a continuation indented 12. Help text starts on its own line at indent
    // 8, and "how much, from one to" would need 29, so "to" wraps.
    ArgumentParser tool("tool", "Does several things at once.", 30);
    tool.add({
        {.strings = {"-n", "--dry-run"},
         .action = Action::storeTrue,
         .help = "only say what would be done"},
        {.strings = {"--level"}, .metavar = "N", .help = "how much, from one to ten"},
    });
    EXPECT_EQ(tool.formatHelp(), "usage: tool [-h] [-n]\n"
                                 "            [--level N]\n"
                                 "\n"
                                 "Does several things at once.\n"
                                 "\n"
                                 "options:\n"
                                 "  -h, --help\n"
                                 "        show this help\n"
                                 "        message and exit\n"
                                 "  -n, --dry-run\n"
                                 "        only say what would\n"
                                 "        be done\n"
                                 "  --level N\n"
                                 "        how much, from one\n"
                                 "        to ten\n");
}

// "--dry-run" gives dry_run, the single-dash "-dir" gives dir with metavar DIR, and an explicit
// dest overrides -q. A store-true flag that is never given reads false.
TEST(CmdlineTest, DerivesDestinations) {
    ArgumentParser parser("tool");
    parser.add({
        {.strings = {"-n", "--dry-run"}, .action = Action::storeTrue},
        {.strings = {"-dir"}, .nargs = Nargs::oneOrMore},
        {.strings = {"-q"}, .action = Action::storeTrue, .dest = "quiet"},
    });
    const ParsedArguments args = parseOk(parser, {"-n", "-dir", "a"});
    EXPECT_TRUE(args.flag("dry_run"));
    EXPECT_EQ(args.values("dir"), Strings{"a"});
    EXPECT_FALSE(args.flag("quiet"));
    EXPECT_NE(parser.formatUsage().find("[-dir DIR [DIR ...]]"), std::string::npos);
}

// Each declaration is rejected with invalid_argument: no strings at all, a name without a dash, a
// bare "-" or "--", a string already declared (--all), and -h, which the built-in help already
// takes.
TEST(CmdlineTest, RejectsBadDeclarations) {
    ArgumentParser parser("tool");
    parser.add({.strings = {"-a", "--all"}, .action = Action::storeTrue});
    const std::vector<Option> bad = {
        {.strings = {}},     {.strings = {"name"}},        {.strings = {"-"}},
        {.strings = {"--"}}, {.strings = {"-b", "--all"}}, {.strings = {"-h"}},
    };
    for (const Option& option : bad) {
        SCOPED_TRACE(joinedArgs(option.strings));
        EXPECT_THROW(parser.add(option), std::invalid_argument);
    }
}

// An absent value reads as "" through text and as nullopt through value. An accessor of the wrong
// kind, or an unknown destination, throws logic_error instead of converting.
TEST(CmdlineTest, ResultAccessorsCheckTheirForm) {
    const ParsedArguments args = parseOk(programLikeParser(), {"-conf"});
    EXPECT_EQ(args.text("configFilePath"), "");
    EXPECT_EQ(args.value("configFilePath"), std::nullopt);
    EXPECT_THROW(args.flag("targetInstallationType"), std::logic_error);
    EXPECT_THROW(args.values("targetInstallationType"), std::logic_error);
    EXPECT_THROW(args.value("isHeadlessMode"), std::logic_error);
    EXPECT_THROW(args.flag("noSuchDestination"), std::logic_error);
}

TEST(CmdlineTest, ParsesArgvAfterTheProgramName) {
    const char* argv[] = {"/path/to/TarviMedic", "-dir", "/usr/share/tarvi", "-g"};
    // The argc/argv overload skips argv[0], so the path-like program name is never parsed as an
    // argument.
    const ParsedArguments args = programLikeParser().parse(4, argv);
    EXPECT_EQ(args.values("directoryPaths"), Strings{"/usr/share/tarvi"});
    EXPECT_TRUE(args.flag("isHeadlessMode"));
}

TEST(CmdlineTest, ParserExitDeliversItsTexts) {
    const ParserExit exit{2, "to out\n", "to err\n"};
    std::ostringstream out;
    std::ostringstream err;
    // deliver writes each text to its own stream and returns the stored status.
    EXPECT_EQ(exit.deliver(out, err), 2);
    EXPECT_EQ(out.str(), "to out\n");
    EXPECT_EQ(err.str(), "to err\n");
}

} // namespace
} // namespace tarvimedic::cmdline
