#include "tarvimedic/archive/compressibility.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include <libdeflate.h>

namespace tarvimedic::zip {
namespace {

using namespace std::string_view_literals;

struct Signature {
    std::string_view format;
    std::string_view magic;
    // bzip2 follows its magic with the block size, a digit from 1 to 9.
    bool levelDigitFollows = false;
};

// The first bytes of compressed formats that rotated logs and support files come in.
constexpr std::array SIGNATURES{
    Signature{"gzip", "\x1f\x8b\x08"sv},
    Signature{"compress", "\x1f\x9d"sv},
    Signature{"zip", "PK\x03\x04"sv},
    Signature{"zip", "PK\x07\x08"sv},
    Signature{"bzip2", "BZh"sv, true},
    Signature{"xz", "\xfd"
                    "7zXZ\x00"sv},
    Signature{"zstd", "\x28\xb5\x2f\xfd"sv},
    Signature{"7z", "7z\xbc\xaf\x27\x1c"sv},
    Signature{"lz4", "\x04\x22\x4d\x18"sv},
    Signature{"lz4", "\x02\x21\x4c\x18"sv},
    Signature{"lzip", "LZIP"sv},
    Signature{"lzop", "\x89LZO\x00\r\n\x1a\n"sv},
    Signature{"snappy", "\xff\x06\x00\x00sNaPpY"sv},
    Signature{"rar", "Rar!\x1a\x07"sv},
    Signature{"png", "\x89PNG\r\n\x1a\n"sv},
    Signature{"jpeg", "\xff\xd8\xff"sv},
    Signature{"gif", "GIF87a"sv},
    Signature{"gif", "GIF89a"sv},
};

bool startsWith(std::span<const char> data, const Signature& signature) {
    const std::string_view head(data.data(), data.size());
    if (!head.starts_with(signature.magic)) {
        return false;
    }
    if (!signature.levelDigitFollows) {
        return true;
    }
    return head.size() > signature.magic.size() && head[signature.magic.size()] >= '1' &&
           head[signature.magic.size()] <= '9';
}

// The trial takes this many samples of this size, spread evenly over the piece, so that a piece
// that is partly text and partly compressed data is judged by both parts.
constexpr std::size_t SAMPLES = 4;
constexpr std::size_t SAMPLE_SIZE = 4096;
// libdeflate's fastest level: the trial only has to tell text from noise.
constexpr int TRIAL_LEVEL = 1;
// Compression is worth having when it saves at least this fraction (1/32, about 3 %).
constexpr std::size_t WORTHWHILE_SAVING_SHIFT = 5;

} // namespace

std::string_view compressedFormatOf(std::span<const char> data) {
    const auto match = std::find_if(SIGNATURES.begin(), SIGNATURES.end(),
                                    [&](const Signature& s) { return startsWith(data, s); });
    return match == SIGNATURES.end() ? std::string_view() : match->format;
}

void CompressibilityProbe::Deleter::operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
}

CompressibilityProbe::CompressibilityProbe()
    : _compressor(libdeflate_alloc_compressor(TRIAL_LEVEL)) {
    if (!_compressor) {
        throw std::runtime_error("cannot start compression: out of memory");
    }
}

CompressibilityProbe::~CompressibilityProbe() = default;

bool CompressibilityProbe::worthDeflating(std::span<const char> piece) {
    if (piece.empty() || !compressedFormatOf(piece).empty()) {
        return false;
    }
    // A short piece is tried whole; a longer one by its samples.
    const std::size_t count = piece.size() <= SAMPLES * SAMPLE_SIZE ? 1 : SAMPLES;
    const std::size_t sampleSize = count == 1 ? piece.size() : SAMPLE_SIZE;
    const std::size_t step = count == 1 ? 0 : (piece.size() - sampleSize) / (count - 1);
    std::array<char, SAMPLES * SAMPLE_SIZE> output{};
    std::size_t sampled = 0;
    std::size_t compressed = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::span<const char> sample = piece.subspan(k * step, sampleSize);
        // Output that would not be smaller than the sample does not fit; libdeflate then
        // returns 0 and the sample counts as not shrinking at all.
        const std::size_t size = libdeflate_deflate_compress(
            _compressor.get(), sample.data(), sample.size(), output.data(), sample.size());
        sampled += sample.size();
        compressed += size == 0 ? sample.size() : size;
    }
    return sampled - compressed >= (sampled >> WORTHWHILE_SAVING_SHIFT) && compressed < sampled;
}

} // namespace tarvimedic::zip
