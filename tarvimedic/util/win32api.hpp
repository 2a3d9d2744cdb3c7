#pragma once
// Windows builds only: paths and texts stay UTF-8 inside the program and become UTF-16 only at
// the system call; Windows error numbers become the program's error codes.

#include <string>
#include <string_view>
#include <system_error>

namespace tarvimedic::win32 {

// The UTF-16 form of the UTF-8 text `text`. Throws std::system_error (EILSEQ) for text that is
// not well-formed UTF-8, so that a path is never silently changed.
std::wstring toWide(std::string_view text);

// The UTF-8 form of the UTF-16 text `text`; a lone surrogate becomes U+FFFD.
std::string toUtf8(std::wstring_view text);

// A Windows error number as an error code: the ones the program tells apart (not found,
// refused, exists, not the same device, ...) in the generic category, so that they compare
// equal to std::errc values as on POSIX systems; the others in the system category.
std::error_code errorFrom(unsigned long windowsError);

// errorFrom(GetLastError()).
std::error_code lastError();

} // namespace tarvimedic::win32
