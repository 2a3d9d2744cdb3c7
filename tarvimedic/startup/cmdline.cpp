/*
 * Parses command-line options and formats their usage and help screens. ArgumentParser keeps an
 * ordered list of Options, which add checks and completes, deriving the dest and the storeTrue
 * default. parse fills each dest with its default, then has _classify mark every argument as
 * option, value or "--" separator before anything acts. It then walks left to right, letting
 * _consumeOptional take each known option with the values after it and gathering the rest as
 * unrecognized. Errors, help, print and version are not returned but thrown as ParserExit,
 * carrying an exit status and the texts that deliver writes out; ParsedArguments then answers by
 * dest.
 */
#include "tarvimedic/startup/cmdline.hpp"

#include "tarvimedic/util/strings.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace tarvimedic::cmdline {

namespace {

constexpr std::string_view USAGE_PREFIX = "usage: ";
// Help texts never start further right than column 24; ITEM_INDENT is the indent of each option
// line on the help screen.
constexpr size_t MAX_HELP_POSITION = 24;
constexpr size_t ITEM_INDENT = 2;

bool takesNoValue(const Option& option) {
    // Every action but store takes no value, so storeConst, storeTrue, help, print and version
    // never consume the arguments after them.
    return option.action != Action::store;
}

bool isDoubleDash(const std::string& optionString) {
    // Only the second character is looked at; add has already required a leading '-', so "--x"
    // counts and "-x" does not.
    return optionString.size() > 1 && optionString[1] == '-';
}

// "-5", "-12", "-.5", "-1.25": texts that are values even though they begin with '-'.
bool looksLikeNegativeNumber(const std::string& arg) {
    // A lone "-" and texts without a leading dash are no numbers; "-5." fails below for its empty
    // fraction and "-1.2.3" for the dot inside its fraction.
    if (arg.size() < 2 || arg[0] != '-') {
        return false;
    }
    const std::string body = arg.substr(1);
    const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    const size_t dot = body.find('.');
    if (dot == std::string::npos) {
        return std::all_of(body.begin(), body.end(), isDigit);
    }
    // The whole part may be empty, which is what lets "-.5" pass.
    const std::string whole = body.substr(0, dot);
    const std::string fraction = body.substr(dot + 1);
    return !fraction.empty() && std::all_of(whole.begin(), whole.end(), isDigit) &&
           std::all_of(fraction.begin(), fraction.end(), isDigit);
}

// A text quoted the way error messages show values: 'x', or "x" when it holds a single quote.
std::string quoted(const std::string& text) {
    // Double quotes only when the text holds a single quote and no double quote: it's shows as
    // "it's", while a text with both uses single quotes and escapes the single one.
    const char quote =
        text.find('\'') != std::string::npos && text.find('"') == std::string::npos ? '"' : '\'';
    std::string result(1, quote);
    for (const char c : text) {
        if (c == '\\' || c == quote) {
            result += '\\';
            result += c;
        } else if (c == '\n') {
            result += "\\n";
        } else if (c == '\t') {
            result += "\\t";
        } else if (c == '\r') {
            result += "\\r";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
            result += escape;
        } else {
            result += c;
        }
    }
    return result + quote;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    std::string word;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            if (!word.empty()) {
                result.push_back(std::move(word));
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        result.push_back(std::move(word));
    }
    return result;
}

// Greedy word wrap with runs of white space folded into one space. A word longer than a line
// is cut, its first piece filling what is left of the current line.
std::vector<std::string> wrap(const std::string& text, size_t width) {
    // Width zero is raised to 1, since the piece loop below would otherwise cut empty pieces
    // forever.
    width = std::max<size_t>(width, 1);
    std::vector<std::string> lines;
    std::string line;
    for (std::string word : words(text)) {
        // With width 10 and line "help me", the word "now" needs 7 + 1 + 3 = 11 and so starts a
        // new line.
        const size_t needed = line.empty() ? word.size() : line.size() + 1 + word.size();
        if (needed <= width) {
            line += (line.empty() ? "" : " ") + word;
            continue;
        }
        // Width 5, line "ab", word "abcdefghij": "ab " leaves room 2, so "ab ab" is closed,
        // "cdefg" fills a line of its own and "hij" starts the next.
        if (word.size() > width) {
            if (!line.empty()) {
                line += ' ';
            }
            const size_t room = width > line.size() ? width - line.size() : 0;
            line += word.substr(0, room);
            word.erase(0, room);
            // When the line was already full the added space took no piece, so it is trimmed off
            // again.
            while (!line.empty() && line.back() == ' ') {
                line.pop_back();
            }
            lines.push_back(std::move(line));
            while (word.size() > width) {
                lines.push_back(word.substr(0, width));
                word.erase(0, width);
            }
            line = std::move(word);
            continue;
        }
        // Reached only with a non-empty line, since an empty line always has room for a word that
        // fits the width.
        lines.push_back(std::move(line));
        line = std::move(word);
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

// Lays `parts` out on lines no wider than `width`, continuation lines starting with `indent`.
// With a `prefix`, the first line leaves room for it and does not start with the indent.
std::vector<std::string> usageLines(const std::vector<std::string>& parts,
                                    const std::string& indent, size_t width,
                                    std::optional<size_t> prefixLength = std::nullopt) {
    std::vector<std::string> lines;
    std::vector<std::string> line;
    // Each part adds its size plus one space, so counting starts one below the prefix or indent; a
    // part wider than the width still gets a line of its own, as the break needs a non-empty line.
    size_t lineLength = (prefixLength ? *prefixLength : indent.size()) - 1;
    for (const std::string& part : parts) {
        if (lineLength + 1 + part.size() > width && !line.empty()) {
            lines.push_back(indent + join(line, " "));
            line.clear();
            lineLength = indent.size() - 1;
        }
        line.push_back(part);
        lineLength += part.size() + 1;
    }
    if (!line.empty()) {
        lines.push_back(indent + join(line, " "));
    }
    if (prefixLength && !lines.empty()) {
        // The first line was built with the indent like the others; it is stripped since "usage: "
        // takes its place.
        lines.front().erase(0, indent.size());
    }
    return lines;
}

std::string metavarOf(const Option& option) {
    // Without a metavar the dest passed through toUpper is shown, so "config_file" appears in its
    // upper-case form.
    return option.metavar.empty() ? toUpper(option.dest) : option.metavar;
}

// The values part of an option's usage: "M", "[M]" or "M [M ...]".
std::string valuesUsage(const Option& option) {
    std::string metavar = metavarOf(option);
    switch (option.nargs) {
    case Nargs::one:
        return metavar;
    case Nargs::optional:
        return "[" + metavar + "]";
    case Nargs::oneOrMore:
        return metavar + " [" + metavar + " ...]";
    }
    // Reached only for an nargs value outside the three enumerators.
    return metavar;
}

// How the help screen names an option: "-d, --docker" or "-dir M [M ...]".
std::string invocationOf(const Option& option) {
    // A valueless option lists its strings alone ("-h, --help"); others repeat the values after
    // each string.
    if (takesNoValue(option)) {
        return join(option.strings, ", ");
    }
    std::vector<std::string> forms;
    for (const std::string& optionString : option.strings) {
        forms.push_back(optionString + " " + valuesUsage(option));
    }
    return join(forms, ", ");
}

std::string usagePartOf(const Option& option) {
    const std::string& first = option.strings.front();
    // Usage names only the first string: "[-h]", "[-dir M [M ...]]".
    return "[" + (takesNoValue(option) ? first : first + " " + valuesUsage(option)) + "]";
}

std::string helpTextOf(const Option& option) {
    if (option.help.empty() && option.action == Action::version) {
        return "show program's version number and exit";
    }
    return option.help;
}

// The name of an option in error messages: its strings joined with '/'.
std::string argumentName(const Option& option) {
    return join(option.strings, "/");
}

// The first double-dash string is preferred, else the first one; {"-c", "--config-file"} gives
// "config_file" and {"-d"} gives "d".
std::string derivedDest(const std::vector<std::string>& strings) {
    auto source = std::find_if(strings.begin(), strings.end(),
                               [](const std::string& s) { return isDoubleDash(s); });
    if (source == strings.end()) {
        source = strings.begin();
    }
    std::string dest = source->substr(source->find_first_not_of('-'));
    std::replace(dest.begin(), dest.end(), '-', '_');
    return dest;
}

} // namespace

// An argument that names an option: which one (none when it is an unknown option), under which
// of its strings, and a value given with it ("--config-file=x", "-dx").
struct ArgumentParser::Match {
    // Null marks an unknown option, which parse then reports among the unrecognized arguments.
    const Option* option = nullptr;
    std::string optionString;
    std::optional<std::string> explicitValue;
};

struct ArgumentParser::Classified {
    enum Kind { option, value, separator } kind = value;
    Match match;
};

int ParserExit::deliver(std::ostream& outStream, std::ostream& errStream) const {
    outStream << out << std::flush;
    errStream << err << std::flush;
    // Both texts are written even when empty; the status is the one to exit with, 0 after help or
    // version and 2 after an error.
    return status;
}

const Value& ParsedArguments::raw(const std::string& dest) const {
    const auto found = _values.find(dest);
    // Every stored dest gets an entry at the start of parse, so this throws only for a name that
    // no registered option stores.
    if (found == _values.end()) {
        throw std::logic_error("no option stores \"" + dest + "\"");
    }
    return found->second;
}

bool ParsedArguments::flag(const std::string& dest) const {
    const Value& stored = raw(dest);
    if (const bool* flag = std::get_if<bool>(&stored)) {
        return *flag;
    }
    throw std::logic_error("\"" + dest + "\" does not hold a flag");
}

std::optional<std::string> ParsedArguments::value(const std::string& dest) const {
    const Value& stored = raw(dest);
    // Monostate means no default and no value given.
    if (std::holds_alternative<std::monostate>(stored)) {
        return std::nullopt;
    }
    if (const std::string* text = std::get_if<std::string>(&stored)) {
        return *text;
    }
    throw std::logic_error("\"" + dest + "\" does not hold one value");
}

std::optional<std::vector<std::string>> ParsedArguments::values(const std::string& dest) const {
    const Value& stored = raw(dest);
    if (std::holds_alternative<std::monostate>(stored)) {
        return std::nullopt;
    }
    if (const auto* list = std::get_if<std::vector<std::string>>(&stored)) {
        return *list;
    }
    throw std::logic_error("\"" + dest + "\" does not hold a list of values");
}

std::string ParsedArguments::text(const std::string& dest) const {
    // Empty both when the value is absent and when it is an empty text; a flag or a list throws as
    // in value.
    return value(dest).value_or("");
}

ArgumentParser::ArgumentParser(std::string prog, std::string description, int columns)
    : _prog(std::move(prog))
    , _description(std::move(description))
    , _columns(columns) {
    // Registered first, so -h/--help leads usage and help, and add rejects any later option
    // reusing its strings.
    add({.strings = {"-h", "--help"},
         .action = Action::help,
         .help = "show this help message and exit"});
}

ArgumentParser& ArgumentParser::add(Option option) {
    if (option.strings.empty()) {
        throw std::invalid_argument("an option needs at least one option string");
    }
    for (const std::string& optionString : option.strings) {
        // "--" is refused because it is the separator, and "-" for being shorter than two
        // characters.
        if (optionString.size() < 2 || optionString[0] != '-' || optionString == "--") {
            throw std::invalid_argument("invalid option string \"" + optionString +
                                        "\": it must begin with '-'");
        }
        if (_find(optionString) != nullptr) {
            throw std::invalid_argument("conflicting option string: " + optionString);
        }
    }
    // Storing actions get a dest derived when none is given; other actions lose any dest, so parse
    // creates no entry for them.
    const bool storesValue = option.action == Action::store ||
                             option.action == Action::storeConst ||
                             option.action == Action::storeTrue;
    if (storesValue && option.dest.empty()) {
        option.dest = derivedDest(option.strings);
    }
    if (!storesValue) {
        option.dest.clear();
    }
    // A storeTrue option without its own default reads false until it is given.
    if (option.action == Action::storeTrue &&
        std::holds_alternative<std::monostate>(option.defaultValue)) {
        option.defaultValue = false;
    }
    _options.push_back(std::move(option));
    return *this;
}

ArgumentParser& ArgumentParser::add(std::initializer_list<Option> options) {
    for (const Option& option : options) {
        add(option);
    }
    return *this;
}

const Option* ArgumentParser::_find(const std::string& optionString) const {
    // Exact matches only, first in registration order; add prevents duplicates, so at most one
    // option holds a string.
    for (const Option& option : _options) {
        if (std::find(option.strings.begin(), option.strings.end(), optionString) !=
            option.strings.end()) {
            return &option;
        }
    }
    return nullptr;
}

ParsedArguments ArgumentParser::parse(int argc, const char* const* argv) const {
    std::vector<std::string> args;
    // argv[0], the program name, is skipped.
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return parse(args);
}

ParsedArguments ArgumentParser::parse(const std::vector<std::string>& args) const {
    ParsedArguments result;
    for (const Option& option : _options) {
        // When options share a dest, the default of the first registered stands.
        if (!option.dest.empty() && !result._values.contains(option.dest)) {
            result._values[option.dest] = option.defaultValue;
        }
    }
    // Every argument is classified first, so that an ambiguous prefix is reported before any
    // option acts; then the options act from left to right.
    const std::vector<Classified> classified = _classify(args);
    std::vector<std::string> extras;
    size_t index = 0;
    while (index < args.size()) {
        const Classified& current = classified[index];
        // An unknown option falls through with the stray values, so all of them are reported
        // together in one unrecognized-arguments error.
        if (current.kind == Classified::option && current.match.option != nullptr) {
            index = _consumeOptional(args, classified, index, result);
            continue;
        }
        // The separator itself is dropped; no positional arguments exist, so any value after "--"
        // ends up unrecognized.
        if (current.kind != Classified::separator) {
            extras.push_back(args[index]);
        }
        ++index;
    }
    if (!extras.empty()) {
        _error("unrecognized arguments: " + join(extras, " "));
    }
    return result;
}

std::vector<ArgumentParser::Classified>
ArgumentParser::_classify(const std::vector<std::string>& args) const {
    std::vector<Classified> classified;
    bool afterSeparator = false;
    for (const std::string& arg : args) {
        // Only the first "--" separates; later ones are plain values.
        if (!afterSeparator && arg == "--") {
            // Everything after "--" is a value, however it looks.
            afterSeparator = true;
            classified.push_back({Classified::separator, {}});
        } else if (std::optional<Match> match =
                       afterSeparator ? std::nullopt : _parseOptional(arg)) {
            classified.push_back({Classified::option, std::move(*match)});
        } else {
            classified.push_back({Classified::value, {}});
        }
    }
    return classified;
}

std::optional<ArgumentParser::Match> ArgumentParser::_parseOptional(const std::string& arg) const {
    if (arg.size() < 2 || arg[0] != '-') {
        return std::nullopt; // values, and "-" which by custom names standard input
    }
    // An exact match wins over abbreviations, so "--config" is taken as such even if it also
    // begins "--config-file".
    if (const Option* option = _find(arg)) {
        return Match{option, arg, std::nullopt};
    }
    // "--config-file=x" and "-c=x" match their option with the value after '='.
    const size_t equals = arg.find('=');
    if (equals != std::string::npos) {
        const std::string name = arg.substr(0, equals);
        if (const Option* option = _find(name)) {
            return Match{option, name, arg.substr(equals + 1)};
        }
    }

    const std::vector<Match> candidates = _abbreviationsOf(arg);
    // Several candidates abort with an error; as _classify runs before any option acts, no help or
    // other option has fired yet. With options "-d" and "-dir", "-di" matches both "-d" with value
    // "i" and "-dir".
    if (candidates.size() > 1) {
        std::vector<std::string> names;
        names.reserve(candidates.size());
        for (const Match& candidate : candidates) {
            names.push_back(candidate.optionString);
        }
        _error("ambiguous option: " + arg + " could match " + join(names, ", "));
    }
    if (candidates.size() == 1) {
        return candidates.front();
    }
    return _unknownOptional(arg);
}

// Abbreviations. A double-dash argument is a prefix of double-dash strings, with its value after
// "=". A single-dash one is a prefix of single-dash strings, or a one-letter option with its
// value (or further one-letter flags) attached.
std::vector<ArgumentParser::Match> ArgumentParser::_abbreviationsOf(const std::string& arg) const {
    const size_t equals = arg.find('=');
    std::vector<Match> candidates;
    for (const Option& option : _options) {
        for (const std::string& optionString : option.strings) {
            // The prefix stops at '=', or takes the whole argument when there is none.
            if (isDoubleDash(arg)) {
                const std::string prefix = arg.substr(0, equals);
                if (optionString.starts_with(prefix)) {
                    candidates.push_back(
                        {&option, optionString,
                         equals == std::string::npos
                             ? std::nullopt
                             : std::optional<std::string>(arg.substr(equals + 1))});
                }
            } else if (optionString == arg.substr(0, 2)) {
                candidates.push_back({&option, optionString, arg.substr(2)});
            } else if (optionString.starts_with(arg)) {
                candidates.push_back({&option, optionString, std::nullopt});
            }
        }
    }
    return candidates;
}

// An argument that begins with '-' but names no option: a value when it looks like a negative
// number (and no option does) or holds a space, otherwise an unknown option.
std::optional<ArgumentParser::Match>
ArgumentParser::_unknownOptional(const std::string& arg) const {
    // If any option string looks like a negative number, a negative-number argument counts as an
    // unknown option instead of a value.
    const bool negativeNumberOptions =
        std::any_of(_options.begin(), _options.end(), [](const Option& option) {
            return std::any_of(option.strings.begin(), option.strings.end(),
                               looksLikeNegativeNumber);
        });
    if (looksLikeNegativeNumber(arg) && !negativeNumberOptions) {
        return std::nullopt;
    }
    // An argument holding a space, such as "-a b" passed as one word, is a value.
    if (arg.find(' ') != std::string::npos) {
        return std::nullopt;
    }
    return Match{nullptr, arg, std::nullopt};
}

size_t ArgumentParser::_consumeOptional(const std::vector<std::string>& args,
                                        const std::vector<Classified>& classified, size_t index,
                                        ParsedArguments& result) const {
    struct Step {
        const Option* option;
        std::vector<std::string> values;
        bool noValue;
    };
    std::vector<Step> steps;
    // Copied because the loop replaces it for each further flag of a bundle like "-ab".
    Match match = classified[index].match;
    size_t stop = index + 1;
    while (true) {
        const Option& option = *match.option;
        // Without an attached value, the run of value arguments up to the next option or separator
        // is offered; "-dir a b -x" with one-or-more gives available 2 and stop index + 3.
        if (!match.explicitValue) {
            size_t available = 0;
            while (index + 1 + available < args.size() &&
                   classified[index + 1 + available].kind == Classified::value) {
                ++available;
            }
            const size_t count = _valueCount(option, available);
            const auto first = args.begin() + static_cast<std::ptrdiff_t>(index + 1);
            steps.push_back(
                {&option, {first, first + static_cast<std::ptrdiff_t>(count)}, count == 0});
            stop = index + 1 + count;
            break;
        }
        const std::string attached = *match.explicitValue;
        if (!takesNoValue(option)) {
            // All attached text is a single value, even for one-or-more: "-dx" and "--dir=x" both
            // store "x".
            steps.push_back({&option, {attached}, false});
            break;
        }
        // A one-letter flag with text attached: the text holds further one-letter options.
        if (isDoubleDash(match.optionString) || attached.empty()) {
            _error("argument " + argumentName(option) + ": ignored explicit argument " +
                   quoted(attached));
        }
        steps.push_back({&option, {}, true});
        // "-abfoo" with flag -a and storing -b gives -a, then -b with "foo"; with only "b"
        // attached, -b takes the arguments that follow instead.
        const std::string next = std::string("-") + attached[0];
        const Option* nextOption = _find(next);
        if (nextOption == nullptr) {
            _error("argument " + argumentName(option) + ": ignored explicit argument " +
                   quoted(attached));
        }
        match = {nextOption, next,
                 attached.size() > 1 ? std::optional<std::string>(attached.substr(1))
                                     : std::nullopt};
    }
    // The steps act only after the whole bundle is checked, so "-hz" with no "-z" reports the
    // error instead of showing help.
    for (const Step& step : steps) {
        _take(*step.option, step.values, step.noValue, result);
    }
    return stop;
}

size_t ArgumentParser::_valueCount(const Option& option, size_t available) const {
    if (takesNoValue(option)) {
        return 0;
    }
    switch (option.nargs) {
    case Nargs::one:
        if (available < 1) {
            _error("argument " + argumentName(option) + ": expected one argument");
        }
        return 1;
    case Nargs::optional:
        // An optional value takes at most one argument; one-or-more takes every value offered.
        return std::min<size_t>(available, 1);
    case Nargs::oneOrMore:
        if (available < 1) {
            _error("argument " + argumentName(option) + ": expected at least one argument");
        }
        return available;
    }
    return 0;
}

void ArgumentParser::_take(const Option& option, const std::vector<std::string>& values,
                           bool noValue, ParsedArguments& result) const {
    switch (option.action) {
    case Action::help:
        // Help, print and version end parsing with status 0 and the text on the output stream;
        // options after them never act.
        throw ParserExit{0, formatHelp(), ""};
    case Action::print:
    case Action::version:
        throw ParserExit{0, option.text + "\n", ""};
    case Action::storeConst:
        result._values[option.dest] = option.constant;
        return;
    case Action::storeTrue:
        result._values[option.dest] = true;
        return;
    case Action::store:
        break;
    }
    switch (option.nargs) {
    case Nargs::one:
        // At least one value exists here: _valueCount demanded it or an attached text supplied it.
        result._values[option.dest] = values.front();
        return;
    case Nargs::optional:
        // A missing optional value stores the option's constant: "--x" alone gives the constant,
        // "--x v" gives "v".
        result._values[option.dest] = noValue ? option.constant : Value(values.front());
        return;
    case Nargs::oneOrMore:
        // A repeated option replaces the earlier list instead of extending it.
        result._values[option.dest] = values;
        return;
    }
}

void ArgumentParser::_error(const std::string& message) const {
    throw ParserExit{2, "", formatUsage() + _prog + ": error: " + message + "\n"};
}

std::string ArgumentParser::formatUsage() const {
    // Two columns are kept free and the width never drops below 11; 80 columns give 78.
    const size_t width = static_cast<size_t>(std::max(_columns - 2, 11));
    std::vector<std::string> parts;
    for (const Option& option : _options) {
        parts.push_back(usagePartOf(option));
    }
    std::string usage = parts.empty() ? _prog : _prog + " " + join(parts, " ");
    // Only a usage too long for one line after "usage: " is broken up.
    if (USAGE_PREFIX.size() + usage.size() > width) {
        std::vector<std::string> lines;
        // With width 78 the limit is 58, so a program name of up to 51 characters keeps the
        // options beside it.
        if (USAGE_PREFIX.size() + _prog.size() <= width * 3 / 4) {
            // Continuation lines line up under the first option.
            const std::string indent(USAGE_PREFIX.size() + _prog.size() + 1, ' ');
            parts.insert(parts.begin(), _prog);
            lines = usageLines(parts, indent, width, USAGE_PREFIX.size());
        } else {
            // A long program name stands on a line of its own.
            const std::string indent(USAGE_PREFIX.size(), ' ');
            lines = usageLines(parts, indent, width);
            lines.insert(lines.begin(), _prog);
        }
        usage = join(lines, "\n");
    }
    return std::string(USAGE_PREFIX) + usage + "\n";
}

namespace {

// The description wrapped to `width`, each line of it a paragraph; empty for none.
std::string descriptionBlock(const std::string& text, size_t width) {
    std::string description;
    size_t begin = 0;
    // Each line of the text is wrapped alone; an empty line adds a blank line only after earlier
    // text, so leading blank lines vanish, and an empty description gives an empty result.
    while (begin <= text.size()) {
        const size_t end = std::min(text.find('\n', begin), text.size());
        const std::vector<std::string> lines = wrap(text.substr(begin, end - begin), width);
        for (const std::string& line : lines) {
            description += line + "\n";
        }
        if (lines.empty() && !description.empty()) {
            description += "\n"; // a blank line separates paragraphs
        }
        begin = end + 1;
    }
    // Trailing blank lines are cut down to one final line end.
    while (description.ends_with("\n\n")) {
        description.pop_back();
    }
    return description;
}

} // namespace

std::string ArgumentParser::formatHelp() const {
    const size_t width = static_cast<size_t>(std::max(_columns - 2, 11));
    std::string help = formatUsage() + "\n";
    const std::string description = descriptionBlock(_description, width);
    if (!description.empty()) {
        help += description + "\n";
    }
    return help + _optionsBlock(width);
}

std::string ArgumentParser::_optionsBlock(size_t width) const {
    // The width counted includes the item indent.
    size_t longestInvocation = 0;
    for (const Option& option : _options) {
        longestInvocation = std::max(longestInvocation, invocationOf(option).size() + ITEM_INDENT);
    }
    // Help texts start in a column of their own, at most 24 and never closer than 20 to the
    // right edge.
    const size_t maxHelpPosition =
        std::min(MAX_HELP_POSITION, std::max(width > 20 ? width - 20 : 0, 2 * ITEM_INDENT));
    // With "-h, --help" the longest (10 + 2 indent), help starts at column 14; since the help
    // option is always there the first term exceeds 4, so helpPosition is at least 4 and
    // invocationWidth below cannot go negative.
    const size_t helpPosition = std::min(longestInvocation + 2, maxHelpPosition);
    const size_t helpWidth = std::max<size_t>(width - helpPosition, 11);
    const size_t invocationWidth = helpPosition - ITEM_INDENT - 2;
    const std::string itemIndent(ITEM_INDENT, ' ');

    std::string help = "options:\n";
    for (const Option& option : _options) {
        const std::string invocation = invocationOf(option);
        const std::vector<std::string> lines = wrap(helpTextOf(option), helpWidth);
        if (lines.empty()) {
            // An option without help text gets its invocation line only.
            help += itemIndent + invocation + "\n";
            continue;
        }
        size_t firstIndent = 0;
        // A fitting invocation is padded so its help starts at helpPosition; a longer one stands
        // alone and its help starts on the next line at that column.
        if (invocation.size() <= invocationWidth) {
            help += itemIndent + invocation +
                    std::string(invocationWidth - invocation.size(), ' ') + "  ";
        } else {
            help += itemIndent + invocation + "\n";
            firstIndent = helpPosition;
        }
        help += std::string(firstIndent, ' ') + lines.front() + "\n";
        for (size_t i = 1; i < lines.size(); ++i) {
            help += std::string(helpPosition, ' ') + lines[i] + "\n";
        }
    }
    return help;
}

} // namespace tarvimedic::cmdline
