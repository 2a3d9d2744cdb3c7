/*
 * Computes the digest through Windows CNG: it opens the SHA-256 algorithm provider, hashes the
 * data in one unkeyed BCryptHash call, and turns each failure into std::runtime_error.
 */
#include "tarvimedic/util/sha256.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <limits>
#include <memory>
#include <stdexcept>

namespace tarvimedic {
namespace {

struct AlgorithmCloser {
    void operator()(void* algorithm) const noexcept {
        BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(algorithm), 0);
    }
};
using AlgorithmPtr = std::unique_ptr<void, AlgorithmCloser>;

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("Cannot compute a SHA-256 digest: ") + what);
}

} // namespace

Sha256Digest sha256(std::string_view data) {
    // BCryptHash takes the input length as a ULONG, so longer data is refused rather than
    // truncated.
    if (data.size() > std::numeric_limits<ULONG>::max()) {
        fail("the data is longer than 4 GiB");
    }
    BCRYPT_ALG_HANDLE raw = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&raw, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        fail("bcrypt has no SHA-256 provider");
    }
    // Owning the handle closes the provider on every path, including when fail throws.
    const AlgorithmPtr algorithm(raw);
    Sha256Digest digest{};
    // BCryptHash does not write to its input; the cast only drops the const of the C interface.
    auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
    if (!BCRYPT_SUCCESS(BCryptHash(raw, nullptr, 0, input, static_cast<ULONG>(data.size()),
                                   digest.data(), static_cast<ULONG>(digest.size())))) {
        fail("BCryptHash failed");
    }
    return digest;
}

} // namespace tarvimedic
