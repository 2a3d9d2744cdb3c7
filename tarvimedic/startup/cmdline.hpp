#pragma once
// A small command-line parser with the conventions of Python's argparse: single-dash short
// (`-d`) and long (`-dir`) options and double-dash long ones (`--docker`); long options may be
// abbreviated to any unambiguous prefix and may carry their value after "="; an option given twice
// keeps the later value; help, print and version options act as soon as they are met; usage
// errors print the usage line and "PROG: error: MESSAGE" on standard error with status 2.
//
// The parser never ends the process. Where argparse would exit (help, a print or version option,
// a usage error) `parse` throws `ParserExit`, which carries the texts for standard output and
// standard error and the exit status; the program's entry point writes them and exits:
//
//     try {
//         const ParsedArguments args = parser.parse(argc, argv);
//         ...
//     } catch (const ParserExit& exit) {
//         return exit.deliver(std::cout, std::cerr);
//     }

#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace tarvimedic::cmdline {

// What a destination holds: absent, a flag, one text or a list of texts.
using Value = std::variant<std::monostate, bool, std::string, std::vector<std::string>>;

enum class Action {
    store,      // stores the values the option takes (see `Nargs`)
    storeConst, // takes no value, stores `constant`
    storeTrue,  // takes no value, stores true; the default is false unless one is given
    print,      // prints `text` and a line end on standard output and ends with status 0
    version,    // as `print`; its help text defaults to argparse's standard wording
    help,       // prints the help screen and ends with status 0 (declared automatically)
};

// How many values a `store` option takes from the following arguments.
enum class Nargs {
    one,       // exactly one
    optional,  // zero or one; given without a value it stores `constant` (absent by default)
    oneOrMore, // every following argument up to the next option-looking one, at least one
};

// One option, declared with designated initialisers so that a table of them reads as a table:
//     {.strings = {"-dir"}, .nargs = Nargs::oneOrMore, .dest = "directoryPaths", .help = "..."}
struct Option {
    // Each begins with '-': "-d", "-dir", "--docker". The first one names it in the usage line.
    std::vector<std::string> strings{};
    Action action = Action::store;
    Nargs nargs = Nargs::one;
    // Where the value goes. Empty: the first "--" string without its dashes, else the first
    // string without its dash, with '-' turned into '_' ("--config-file" gives "config_file").
    std::string dest{};
    Value constant{};
    // The value when the option is not given (absent unless set; false for `storeTrue`).
    Value defaultValue{};
    // The value's name in the usage line and help screen. Empty: `dest` in capitals.
    std::string metavar{};
    std::string help{};
    // What `print` and `version` print.
    std::string text{};
};

// Raised instead of ending the process. Deliberately not a std::exception, so that no error
// guard mistakes a help request for a failure.
struct ParserExit {
    int status = 0;
    std::string out; // for standard output
    std::string err; // for standard error

    // Writes both texts and returns `status`.
    int deliver(std::ostream& outStream, std::ostream& errStream) const;
};

// The parsed values by destination. Asking for a destination that no option declares, or in a
// form that does not fit what it holds, is a programming error: std::logic_error.
class ParsedArguments {
public:
    // The flag stored at `dest`.
    bool flag(const std::string& dest) const;
    // The one text stored at `dest`, or nullopt when absent.
    std::optional<std::string> value(const std::string& dest) const;
    // The list of texts stored at `dest`, or nullopt when absent.
    std::optional<std::vector<std::string>> values(const std::string& dest) const;
    // The one text stored at `dest`; empty when absent.
    std::string text(const std::string& dest) const;
    // Whatever is stored at `dest`.
    const Value& raw(const std::string& dest) const;

private:
    friend class ArgumentParser;
    std::map<std::string, Value> _values;
};

class ArgumentParser {
public:
    // `prog` names the program in the usage line and error messages; `description` follows the
    // usage line on the help screen (each of its lines wrapped on its own). The automatic help
    // option `-h`, `--help` comes first. Texts are wrapped for a terminal `columns` wide.
    explicit ArgumentParser(std::string prog, std::string description = "", int columns = 80);

    // Declares an option after those declared before. Throws std::invalid_argument for an option
    // without strings, a string that does not begin with '-' or one that is declared already.
    ArgumentParser& add(Option option);
    ArgumentParser& add(std::initializer_list<Option> options);

    // Parses the arguments that follow the program name. Throws ParserExit for help, print and
    // version options and for usage errors.
    ParsedArguments parse(const std::vector<std::string>& args) const;
    // Parses argv[1..argc).
    ParsedArguments parse(int argc, const char* const* argv) const;

    // "usage: PROG [-h] ..." with a line end, wrapped as argparse wraps it.
    std::string formatUsage() const;
    // Usage line, description and the "options:" section, each separated by a blank line.
    std::string formatHelp() const;

private:
    struct Match;
    struct Classified;

    std::vector<Classified> _classify(const std::vector<std::string>& args) const;
    std::optional<Match> _parseOptional(const std::string& arg) const;
    std::vector<Match> _abbreviationsOf(const std::string& arg) const;
    std::optional<Match> _unknownOptional(const std::string& arg) const;
    // How many of the `available` values that follow `option` it takes; a usage error when
    // it needs more.
    size_t _valueCount(const Option& option, size_t available) const;
    // The "options:" section of the help, for a screen `width` columns wide.
    std::string _optionsBlock(size_t width) const;
    const Option* _find(const std::string& optionString) const;
    size_t _consumeOptional(const std::vector<std::string>& args,
                            const std::vector<Classified>& classified, size_t index,
                            ParsedArguments& result) const;
    void _take(const Option& option, const std::vector<std::string>& values, bool noValue,
               ParsedArguments& result) const;
    [[noreturn]] void _error(const std::string& message) const;

    std::string _prog;
    std::string _description;
    int _columns;
    std::vector<Option> _options;
};

} // namespace tarvimedic::cmdline
