#pragma once
// Windows builds only: one directory listing with FindFirstFileExW, shared by the file-system
// facade and the installation search.

#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/win32api.hpp"

#include <memory>
#include <string>
#include <system_error>

#include <windows.h>

namespace tarvimedic::win32 {

struct FindCloser {
    void operator()(HANDLE handle) const noexcept { ::FindClose(handle); }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

// Calls `onEntry(WIN32_FIND_DATAW&, name)` for every entry of the directory `path` but "." and
// "..", listed through `pattern` (the path joined with "*"); returns the error that stopped the
// listing, or none. An empty drive root, which has no "." entry, lists nothing.
template <class OnEntry>
std::error_code listDirectory(const std::string& path, const std::string& pattern,
                              OnEntry onEntry) {
    std::wstring widePattern;
    try {
        widePattern = toWide(pattern);
    } catch (const std::system_error& error) {
        return error.code();
    }
    WIN32_FIND_DATAW data{};
    FindHandle find(::FindFirstFileExW(widePattern.c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (find.get() == INVALID_HANDLE_VALUE) {
        find.release();
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            // `path` is UTF-8 (its pattern converted above), so fileStatus cannot throw.
            FileStatus status;
            return !fileStatus(path, status) && status.isDirectory
                       ? std::error_code()
                       : errorFrom(ERROR_PATH_NOT_FOUND);
        }
        return errorFrom(error);
    }
    do {
        const std::string name = toUtf8(data.cFileName);
        if (!isSelfOrParent(name)) {
            onEntry(data, name);
        }
    } while (::FindNextFileW(find.get(), &data) != 0);
    const DWORD error = ::GetLastError();
    return error == ERROR_NO_MORE_FILES ? std::error_code() : errorFrom(error);
}

} // namespace tarvimedic::win32
