/*
 * Converts between UTF-8 and UTF-16 with the Win32 conversion calls, each sizing the result with a
 * first call before filling it with a second, and maps Windows error numbers onto errno values in
 * the generic category so they compare with std::errc; lastError applies that to GetLastError.
 */
#include "tarvimedic/util/win32api.hpp"

#include <cerrno>

#include <windows.h>

namespace tarvimedic::win32 {

std::wstring toWide(std::string_view text) {
    // Returned early, so the sizing call below is reached only with at least one byte to convert.
    if (text.empty()) {
        return {};
    }
    // MB_ERR_INVALID_CHARS makes the sizing call fail on malformed UTF-8, so bad text throws
    // rather than becoming U+FFFD.
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) {
        throw std::system_error(EILSEQ, std::generic_category(),
                                "text that is not UTF-8 cannot be passed to the system");
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          wide.data(), size);
    return wide;
}

std::string toUtf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    // Unlike toWide, no flag makes this fail on bad input; a size of 0 gives an empty string
    // instead of throwing.
    std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                              size, nullptr, nullptr);
    }
    return narrow;
}

std::error_code errorFrom(unsigned long windowsError) {
    int generic = 0;
    switch (windowsError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        generic = ENOENT;
        break;
    case ERROR_DIRECTORY:
        generic = ENOTDIR;
        break;
    // Example: ERROR_SHARING_VIOLATION becomes EACCES in the generic category, so it compares
    // equal to std::errc::permission_denied.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
        generic = EACCES;
        break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        generic = EEXIST;
        break;
    case ERROR_NOT_SAME_DEVICE:
        generic = EXDEV;
        break;
    case ERROR_DIR_NOT_EMPTY:
        generic = ENOTEMPTY;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        generic = ENOSPC;
        break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        generic = EPIPE;
        break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        generic = ENOMEM;
        break;
    case ERROR_TOO_MANY_OPEN_FILES:
        generic = EMFILE;
        break;
    case ERROR_FILENAME_EXCED_RANGE:
        generic = ENAMETOOLONG;
        break;
    case ERROR_CANT_RESOLVE_FILENAME:
        generic = ELOOP;
        break;
    case ERROR_NOT_READY:
        generic = EAGAIN;
        break;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_HANDLE:
        generic = EINVAL;
        break;
    default:
        // Unlisted numbers keep their Windows value, in the system category.
        return {static_cast<int>(windowsError), std::system_category()};
    }
    return {generic, std::generic_category()};
}

std::error_code lastError() {
    return errorFrom(::GetLastError());
}

} // namespace tarvimedic::win32
