/*
 * Lists candidate temporary directories in order: TMPDIR, TEMP and TMP, then the system's
 * temporary path, then fixed fallback paths. Unset variables give empty entries.
 */
#include "tarvimedic/util/tempdirectory.hpp"

#include "tarvimedic/util/win32api.hpp"

#include <cstdlib>

#include <windows.h>

namespace tarvimedic {
namespace {

std::string environment(const wchar_t* name) {
    const wchar_t* value = ::_wgetenv(name);
    return value != nullptr ? win32::toUtf8(value) : std::string();
}

std::string systemTemporaryPath() {
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 2, buffer);
    // GetTempPathW returns 0 on failure, and a larger required size when the buffer is too small.
    // A length up to MAX_PATH + 1 is therefore a path that fit.
    return length > 0 && length <= MAX_PATH + 1 ? win32::toUtf8({buffer, length}) : std::string();
}

} // namespace

std::vector<std::string> temporaryCandidates() {
    return {environment(L"TMPDIR"),
            environment(L"TEMP"),
            environment(L"TMP"),
            systemTemporaryPath(),
            "C:\\TEMP",
            "C:\\TMP",
            "\\TEMP",
            "\\TMP"};
}

} // namespace tarvimedic
