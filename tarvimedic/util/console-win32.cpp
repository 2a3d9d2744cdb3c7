// Console input on Windows. At a console, ReadConsoleW delivers what was typed as UTF-16, which
// becomes UTF-8 here; Ctrl+C ends a waiting read (the control handler cancels it). Redirected
// input is read byte by byte, as on POSIX systems, so that no buffer swallows input meant for
// a later reader.

#include "tarvimedic/util/console.hpp"

#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/win32api.hpp"

#include <system_error>
#include <utility>

#include <windows.h>

namespace tarvimedic {
namespace {

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// One line typed at the console, in UTF-8, line end included when there was one; empty at the
// end of input (Ctrl+Z).
std::string readConsoleText(HANDLE input) {
    std::wstring typed;
    for (;;) {
        throwIfInterrupted();
        wchar_t unit = 0;
        DWORD count = 0;
        if (::ReadConsoleW(input, &unit, 1, &count, nullptr) == 0) {
            const DWORD error = ::GetLastError();
            throwIfInterrupted();
            if (error == ERROR_OPERATION_ABORTED) {
                continue;
            }
            throw std::system_error(win32::errorFrom(error), "reading standard input");
        }
        // Ctrl+C while waiting can end the read with nothing.
        throwIfInterrupted();
        if (count == 0 || unit == 0x1a) {
            break;
        }
        typed.push_back(unit);
        if (unit == L'\n') {
            break;
        }
    }
    return win32::toUtf8(typed);
}

} // namespace

std::string readConsoleLine() {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!isConsole(input)) {
        return readLineByBytes(0);
    }
    std::string line = readConsoleText(input);
    if (line.empty()) {
        throw EndOfInputError();
    }
    return withoutLineEnd(std::move(line));
}

bool standardErrorIsTerminal() {
    return isConsole(::GetStdHandle(STD_ERROR_HANDLE));
}

void prepareConsole() {
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
}

} // namespace tarvimedic
