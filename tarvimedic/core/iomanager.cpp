/*
 * Implements the default console channels and the helpers that format progress texts. At most one
 * progress line sits on standard error, and an atomic flag records whether it is showing. Every
 * line on standard output and every note clears that progress line first. ProgressLine throttles
 * updates to one per interval and decides at construction whether any line could show.
 */
#include "tarvimedic/core/iomanager.hpp"

#include "tarvimedic/util/console.hpp"
#include "tarvimedic/util/interrupt.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <exception>
#include <iostream>

namespace tarvimedic {

namespace {

// Standard error is one per process, and so is the progress line shown on it.
std::atomic<bool> progressShown{false};

// Carriage return, then erase to the end of the line.
constexpr const char* CLEAR_LINE = "\r\x1b[K";

// exchange reads and resets the flag in one step, so the line is erased once even if two writes
// clear it together.
void clearProgress() {
    if (progressShown.exchange(false)) {
        std::cerr << CLEAR_LINE << std::flush;
    }
}

constexpr std::uint64_t MIB = std::uint64_t{1024} * 1024;

} // namespace

void IOManager::writeLine(const std::string& message) {
    clearProgress();
    std::cout << message << '\n' << std::flush;
    // The stream is checked after the flush; a failed write, such as to a closed pipe, goes to
    // stopForLostOutput.
    if (!std::cout) {
        stopForLostOutput();
    }
}

std::string IOManager::promptLine(const std::string& prompt) {
    clearProgress();
    std::cout << prompt << std::flush;
    if (!std::cout) {
        stopForLostOutput();
    }
    return readConsoleLine();
}

void IOManager::showProgress(const std::string& message) {
    // Asked once per process; a function-local static is initialised once even with concurrent
    // callers.
    static const bool terminal = standardErrorIsTerminal();
    if (!terminal) {
        return;
    }
    if (message.empty()) {
        clearProgress();
        return;
    }
    std::cerr << CLEAR_LINE << message << std::flush;
    progressShown = true;
}

void IOManager::writeNote(const std::string& message) {
    clearProgress();
    std::cerr << message << '\n' << std::flush;
}

ProgressLine::ProgressLine(IOManager& io, std::chrono::milliseconds interval)
    : _io(io)
    , _interval(interval)
    , _start(std::chrono::steady_clock::now())
    , _last(_start) {
    // The default channel shows nothing unless standard error is a terminal; then there is no
    // point in making the texts at all.
    using Plain = void (*)(const std::string&);
    // target gives a pointer only when the channel holds exactly a plain function pointer; a
    // lambda or other wrapper gives null and keeps the line active.
    const Plain* plain = io.progress.target<Plain>();
    _active = io.progress && !(plain != nullptr && *plain == &IOManager::showProgress &&
                               !standardErrorIsTerminal());
}

ProgressLine::~ProgressLine() {
    if (!_shown) {
        return;
    }
    try {
        _io.progress("");
    } catch (const std::exception&) {
        // Clearing a progress line is cosmetic; an error unwinding past it matters more.
    }
}

void ProgressLine::update(const std::function<std::string()>& text) {
    const auto now = std::chrono::steady_clock::now();
    // When the interval has not passed, text() is never called, so texts cost nothing unless
    // shown; since _last starts at _start, an update at 100 ms shows nothing and one at 300 ms
    // shows.
    if (!_active || now - _last < _interval) {
        return;
    }
    _last = now;
    _shown = true;
    _io.progress(text());
}

double ProgressLine::elapsedSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
}

std::string groupedNumber(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Commas go in from the right so earlier positions stay valid: "1234567" gets one at 4, then
    // at 1, giving "1,234,567".
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

std::string humanBytes(std::uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    static const std::array<const char*, 6> units = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Rounded to one decimal, 1023.96 KiB would read "1024.0 KiB": move up a unit first.
    while (value >= 1023.95 && unit + 1 < units.size()) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units.at(unit));
    return text;
}

std::string compressionProgressText(std::uint64_t done, std::uint64_t total, double seconds) {
    std::string text = "Compressing: " + groupedNumber(done / MIB);
    // When total is below done, both the total and the time left are left out.
    if (total >= done) {
        text += " of " + groupedNumber((total + MIB - 1) / MIB);
    }
    text += " MiB";
    if (seconds > 0 && done > 0) {
        const double rate = static_cast<double>(done) / seconds;
        // MB/s is decimal: 100 MiB in 10 s is 10485760 bytes/s, shown "10 MB/s"; with a 200 MiB
        // total, "10 s left".
        text += ", " + groupedNumber(static_cast<std::uint64_t>(rate / 1e6)) + " MB/s";
        if (total >= done) {
            const auto left = static_cast<std::uint64_t>(static_cast<double>(total - done) / rate);
            text += ", " + groupedNumber(left) + " s left";
        }
    }
    return text;
}

std::string uploadProgressText(std::uint64_t sent, std::uint64_t total) {
    return "Uploading: " + groupedNumber(sent / MIB) + " of " +
           groupedNumber((total + MIB - 1) / MIB) + " MiB";
}

std::string searchProgressText(const std::string& start, std::uint64_t directories) {
    return "Searching " + start + ": " + groupedNumber(directories) + " directories";
}

} // namespace tarvimedic
