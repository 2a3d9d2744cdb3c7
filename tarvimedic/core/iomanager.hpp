#pragma once
// The message channels of a run. Each call delivers one message, which may hold a line break.
// The defaults write to standard output (progress and notes to standard error); the window
// front end replaces output, warn and error.
//
// Threads: every callback is called on the thread that performs the run (the thread that called
// `start`), one call at a time, and the run waits until the callback returns. A window that runs
// the pipeline on a worker thread must therefore marshal each message to its own thread (Qt: a
// queued signal or QMetaObject::invokeMethod) rather than touch widgets from the callback; a
// reader callback blocks the worker until the window's thread has an answer.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tarvimedic {

class IOManager {
public:
    using Writer = std::function<void(const std::string& message)>;

    // Writes `message` and a line end to standard output, after clearing a progress line. When
    // standard output cannot be written (its reader went away) the run stops as on Ctrl+C:
    // Interrupted, see interrupt.hpp.
    static void writeLine(const std::string& message);
    // Writes `prompt` without a line end and reads one line (without its line end) from
    // standard input; throws EndOfInputError at end of input and Interrupted on Ctrl+C.
    static std::string promptLine(const std::string& prompt);
    // Shows `message` as the one progress line on standard error, in place of the line before,
    // when standard error is a terminal; does nothing otherwise, so transcripts through pipes
    // stay exact. An empty message clears the line.
    static void showProgress(const std::string& message);
    // Writes `message` and a line end to standard error, after clearing a progress line.
    static void writeNote(const std::string& message);

    Writer output = writeLine;
    Writer warn = writeLine;
    Writer error = writeLine;
    // Progress of long work: one line, replaced by each call; "" clears it.
    Writer progress = showProgress;
    // The run's closing notes, one line each (where the archive went and what it holds, how many
    // secrets were masked): on
    // standard error, so that standard output keeps the run's transcript exactly.
    Writer note = writeNote;
};

// Feeds one long task's progress to `io.progress`, at most once per `interval`, and clears
// the line when it goes.
class ProgressLine {
public:
    explicit ProgressLine(IOManager& io,
                          std::chrono::milliseconds interval = std::chrono::milliseconds(250));
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Shows the text that `text()` makes when the interval has passed since the last line.
    void update(const std::function<std::string()>& text);
    // Seconds since the line was made.
    double elapsedSeconds() const;
    // False when no line can show (no progress channel, or the default one on a standard error
    // that is not a terminal): `update` then does nothing.
    bool active() const { return _active; }

private:
    IOManager& _io;
    std::chrono::milliseconds _interval;
    std::chrono::steady_clock::time_point _start;
    std::chrono::steady_clock::time_point _last;
    bool _active = false;
    bool _shown = false;
};

// "1,234,567": a count with thousands separators.
std::string groupedNumber(std::uint64_t value);

// "512 bytes", "1.0 KiB", "12.3 MiB", "1.4 GiB": a size in binary units, one decimal.
std::string humanBytes(std::uint64_t bytes);

// "Compressing: 312 of 1,024 MiB, 85 MB/s, 9 s left" for `done` of `total` bytes in `seconds`.
std::string compressionProgressText(std::uint64_t done, std::uint64_t total, double seconds);

// "Uploading: 12 of 96 MiB" for `sent` of `total` bytes.
std::string uploadProgressText(std::uint64_t sent, std::uint64_t total);

// "Searching /: 120,000 directories".
std::string searchProgressText(const std::string& start, std::uint64_t directories);

} // namespace tarvimedic
