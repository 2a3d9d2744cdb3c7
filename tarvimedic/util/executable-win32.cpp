/*
 * Finds the executable's path and the UTF-8 arguments on Windows from the system's UTF-16 copies,
 * ignoring the `argc` and `argv` it is given.
 */
#include "tarvimedic/util/executable.hpp"

#include "tarvimedic/util/win32api.hpp"

#include <system_error>

#include <windows.h>

#include <shellapi.h>

namespace tarvimedic {

std::string executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            throw std::system_error(win32::lastError(), "cannot find the program's own file");
        }
        // A length equal to the buffer size means the name was cut short; from 260 characters the
        // buffer grows to 520, then 1040, and so on until the whole path fits.
        if (length < buffer.size()) {
            buffer.resize(length);
            return win32::toUtf8(buffer);
        }
        // Cut short: try again with more room.
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> programArguments(int, char**) {
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr) {
        throw std::system_error(win32::lastError(), "cannot read the command line");
    }
    std::vector<std::string> result;
    // Index 0 is the program's name, which is skipped just as argv[0] is on Linux.
    for (int i = 1; i < count; ++i) {
        result.push_back(win32::toUtf8(arguments[i]));
    }
    ::LocalFree(arguments);
    return result;
}

} // namespace tarvimedic
