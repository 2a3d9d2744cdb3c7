/*
 * Computes the digest with a single call to libcrypto's EVP_Digest, and throws unless that call
 * succeeds and writes exactly 32 bytes.
 */
#include "tarvimedic/util/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace tarvimedic {

Sha256Digest sha256(std::string_view data) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("Cannot compute a SHA-256 digest (libcrypto)");
    }
    return digest;
}

} // namespace tarvimedic
