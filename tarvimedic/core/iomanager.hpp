#pragma once
// The message channels of a run. Each call delivers one message, which may hold a line break.
// The defaults write to standard output; the window front end replaces output, warn and error.

#include <functional>
#include <string>

namespace tarvimedic {

class IOManager {
public:
    using Writer = std::function<void(const std::string& message)>;
    using Reader = std::function<std::string(const std::string& prompt)>;

    // Writes `message` and a line end to standard output. When standard output cannot be
    // written (its reader went away) the run stops as on Ctrl+C: Interrupted, see interrupt.hpp.
    static void writeLine(const std::string& message);
    // Writes `prompt` without a line end and reads one line (without its line end) from
    // standard input; throws EndOfInputError at end of input and Interrupted on Ctrl+C.
    static std::string promptLine(const std::string& prompt);

    Writer output = writeLine;
    Writer warn = writeLine;
    Writer error = writeLine;
    Reader inputs = promptLine;
    Writer progress = writeLine;
};

} // namespace tarvimedic
