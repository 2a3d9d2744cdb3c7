#pragma once
// Decides from its bytes alone whether a piece of an entry is worth compressing with DEFLATE.
//
// Rotated logs are mostly compressed already (gzip, zip, bzip2, xz, zstd, ...): deflating them
// again costs full effort and gains nothing, while storing them costs a copy. A piece is left
// uncompressed when its first bytes carry the signature of a compressed format, or when a fast
// trial compression of a few small samples spread over it saves too little to be worth having.
// The answer depends only on the bytes, never on a file name or the machine, so the archive's
// bytes stay the same for any number of threads.

#include <memory>
#include <span>
#include <string_view>

struct libdeflate_compressor;

namespace tarvimedic::zip {

// The name of the compressed format whose signature `data` begins with ("gzip", "zstd", ...),
// or an empty view when it begins with none.
std::string_view compressedFormatOf(std::span<const char> data);

// One thread's trial compressor; not shared between threads.
class CompressibilityProbe {
public:
    CompressibilityProbe();
    ~CompressibilityProbe();
    CompressibilityProbe(const CompressibilityProbe&) = delete;
    CompressibilityProbe& operator=(const CompressibilityProbe&) = delete;

    // False when `piece` should be stored: it is empty, carries a compressed format's
    // signature, or its samples shrink by less than a thirty-second under trial compression.
    bool worthDeflating(std::span<const char> piece);

private:
    struct Deleter {
        void operator()(libdeflate_compressor* compressor) const;
    };
    std::unique_ptr<libdeflate_compressor, Deleter> _compressor;
};

} // namespace tarvimedic::zip
