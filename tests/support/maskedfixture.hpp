#pragma once
// Masking of fixture texts for the tests of the secret maskers: each fixture under
// tests/util/secrets/fixtures holds secrets that all contain "S3CRET", beside a ".masked" file
// with the exact bytes that masking must give.

#include "tarvimedic/util/secrets/maskingreader.hpp"
#include "tarvimedic/util/strings.hpp"

#include "support/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvimedic::test {

// The marker that every secret of the fixtures contains.
inline constexpr std::string_view FIXTURE_SECRET = "S3CRET";

inline std::string secretsFixturePath(const std::string& name) {
    return std::string(TARVIMEDIC_SOURCE_DIR) + "/tests/util/secrets/fixtures/" + name;
}

// `text`, as the file `fileName`, through a MaskingReader that reads `pieceBytes` at a time;
// `masked` receives the count of masked values.
inline std::string maskText(const std::string& text, const std::string& fileName,
                            std::size_t pieceBytes = 1 << 20, std::uint64_t* masked = nullptr) {
    std::string_view rest = text;
    secrets::MaskingReader reader(
        [&rest](std::span<char> buffer) {
            // Hands out at most 5 bytes at a time, so that pieces are assembled from many reads.
            const std::size_t n = std::min({buffer.size(), rest.size(), std::size_t{5}});
            std::copy_n(rest.begin(), n, buffer.begin());
            rest.remove_prefix(n);
            return n;
        },
        fileName, pieceBytes);
    std::string out;
    char buffer[333];
    for (std::size_t n = reader.read(buffer); n > 0; n = reader.read(buffer)) {
        out.append(buffer, n);
    }
    if (masked != nullptr) {
        *masked = reader.maskedValues();
    }
    return out;
}

inline std::size_t lineCount(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Masks the fixture `name` and checks the result: exactly its ".masked" file, the same for
// pieces smaller than the file, no secret left, the same line count, and every line that held
// no secret unchanged. Returns the masked text.
inline std::string expectMaskedFixture(const std::string& name) {
    const std::string original = readFile(secretsFixturePath(name));
    std::uint64_t count = 0;
    const std::string masked = maskText(original, name, 1 << 20, &count);
    EXPECT_EQ(masked, readFile(secretsFixturePath(name + ".masked")));
    EXPECT_EQ(maskText(original, name, 256), masked);
    EXPECT_EQ(masked.find(FIXTURE_SECRET), std::string::npos) << masked;
    EXPECT_GT(count, 0U);
    EXPECT_EQ(lineCount(masked), lineCount(original));
    const auto before = splitLines(original);
    const auto after = splitLines(masked);
    for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
        if (before[i].find(FIXTURE_SECRET) == std::string_view::npos) {
            EXPECT_EQ(after[i], before[i]) << "line " << i + 1;
        }
    }
    return masked;
}

} // namespace tarvimedic::test
