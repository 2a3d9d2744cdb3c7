#pragma once
// SHA-256 digests from the system's own cryptography: OpenSSL's libcrypto on POSIX systems (the
// library libcurl already brings), Windows' CNG (bcrypt) on Windows.

#include <array>
#include <string>
#include <string_view>

namespace tarvimedic {

using Sha256Digest = std::array<unsigned char, 32>;

// The SHA-256 digest of `data`. Throws std::runtime_error when the system's library fails.
Sha256Digest sha256(std::string_view data);

// The SHA-256 digest of `data` as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

} // namespace tarvimedic
