#pragma once
// The message channels of a run. Each call delivers one message, which may hold a line break.
// The defaults write to standard output; the window front end replaces output, warn and error.
//
// Threads: every callback is called on the thread that performs the run (the thread that called
// `start`), one call at a time, and the run waits until the callback returns. A window that runs
// the pipeline on a worker thread must therefore marshal each message to its own thread (Qt: a
// queued signal or QMetaObject::invokeMethod) rather than touch widgets from the callback; a
// reader callback blocks the worker until the window's thread has an answer.

#include <functional>
#include <string>

namespace tarvimedic {

class IOManager {
public:
    using Writer = std::function<void(const std::string& message)>;

    // Writes `message` and a line end to standard output.
    static void writeLine(const std::string& message);
    // Writes `prompt` without a line end and reads one line (without its line end) from
    // standard input; throws EndOfInputError at end of input and Interrupted on Ctrl+C.
    static std::string promptLine(const std::string& prompt);

    Writer output = writeLine;
    Writer warn = writeLine;
    Writer error = writeLine;
    Writer progress = writeLine;
};

} // namespace tarvimedic
