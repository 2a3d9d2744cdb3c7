#pragma once
// Reading one YAML file as a single document, with safe loading: only the standard YAML 1.1
// types, plain scalars typed by the YAML 1.1 rules (null, booleans including yes/no/on/off,
// integers including octal, hexadecimal, binary, underscores and base 60, floats including
// .inf/.nan and base 60, dates and timestamps), quoted and block scalars as text.

#include "tarvimedic/install/yaml/yamlvalue.hpp"
#include "tarvimedic/util/openscope.hpp"
#include "tarvimedic/util/uniquefd.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvimedic {

// The reader of one YAML file. The path is set first; entering the scope (`open`) opens the
// file, `toDict` parses it, and leaving the scope clears the path and closes the file, also
// when it is left by an error. One reader serves several files one after another.
class YamlReader {
public:
    explicit YamlReader(std::optional<std::string> pathToYamlFile = std::nullopt);
    virtual ~YamlReader();
    YamlReader(const YamlReader&) = delete;
    YamlReader& operator=(const YamlReader&) = delete;

    std::optional<std::string> ymlFilePath;

    // The entered scope; its end leaves it.
    using Scope = OpenScope<YamlReader>;

    // Enters the scope: opens `ymlFilePath` for reading. An absent or empty path is a
    // YamlReaderError ("Object must have ymlFilePath specified first!"); a file that cannot be
    // opened (missing, no permission, a directory) is a std::filesystem::filesystem_error with
    // the system's error, and the scope is not entered.
    Scope open();

    // The value of the whole open file: a mapping, a list, a single value, or null for an
    // empty file. Any failure to parse (a syntax error, a second document, a tag that is not a
    // standard type, text that is not valid UTF-8 or holds characters YAML does not allow, a
    // value a standard type cannot take, an alias to a value that contains it, more than
    // 100,000 values once aliases and merge keys are expanded, nesting deeper than 1,000
    // levels) is a YamlReaderError with its default message and a `detail` that says what was
    // refused and where (libyaml's own words for text it cannot parse); so is a call while no
    // file is open. The file is read piece by piece; a failure to read it is a
    // std::filesystem::filesystem_error.
    virtual YamlValue toDict();

    bool isOpen() const { return static_cast<bool>(_file); }

protected:
    // Opens the file (see `open`).
    virtual void enterScope();
    // Clears the path and closes the file.
    virtual void leaveScope() noexcept;

private:
    friend Scope;
    UniqueFd _file;
};

// Parses `text` as one YAML document the way YamlReader::toDict does.
YamlValue parseYaml(std::string_view text);

} // namespace tarvimedic
