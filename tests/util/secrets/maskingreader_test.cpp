#include "tarvimedic/util/secrets/maskingreader.hpp"

#include "support/maskedfixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvimedic::secrets {
namespace {

using test::maskText;

TEST(MaskingReaderTest, FormatFromTheNameAndTheFirstBytes) {
    const std::vector<std::tuple<std::string, std::string, TextFormat>> cases = {
        {"tarvi-services-config.yml", "", TextFormat::yaml},
        {"/usr/share/tarvi/svx/wcs.nix.YAML", "", TextFormat::yaml},
        {"db.properties", "", TextFormat::keyValue},
        {"C:\\Tarvi\\tarvi.ini", "", TextFormat::keyValue},
        {"nginx.conf", "", TextFormat::keyValue},
        {".env", "", TextFormat::keyValue},
        {".env.local", "", TextFormat::keyValue},
        {"settings.json", "", TextFormat::json},
        {"web.xml", "", TextFormat::xml},
        {"app.config", "\xEF\xBB\xBF  <?xml version=\"1.0\"?>", TextFormat::xml},
        {"app.config", "key=value", TextFormat::keyValue},
        {"README", "<html>", TextFormat::xml},
        {"README", "text", TextFormat::plain},
        {"server.log", "<not xml>", TextFormat::plain},
        {"version.txt", "2.3.0", TextFormat::plain},
        {"lumio.js", "{", TextFormat::plain},
    };
    for (const auto& [name, first, format] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(textFormatOf(name, first), format);
    }
}

TEST(MaskingReaderTest, WhatCountsAsText) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain ascii\n", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91", true},
        // A sequence cut short by the end of the piece.
        {"caf\xC3", true},
        {"\xE2\x82", true},
        {std::string("a\0b", 3), false},
        {"caf\xE9 latin-1", false},
        {"\xC0\xAF overlong", false},
        {"\xED\xA0\x80 surrogate", false},
        {"\xC3 cut in the middle", false},
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(looksLikeText(bytes), text);
    }
}

TEST(MaskingReaderTest, FilesThatAreNotTextGoThroughUnchanged) {
    for (const std::string& content :
         {std::string("password=S\0\n", 12), std::string("password=S \xFF\xFE\n")}) {
        SCOPED_TRACE(content);
        std::uint64_t masked = 1;
        EXPECT_EQ(maskText(content, "a.properties", 1 << 20, &masked), content);
        EXPECT_EQ(masked, 0U);
    }
}

TEST(MaskingReaderTest, LinesAcrossPiecesLongLinesAndTheLastLine) {
    const std::string longLine(3000, 'x');
    const std::string text = "token=S1\n" + longLine + "\npassword=S2\r\nsecret=S3";
    const std::string expected =
        "token=********\n" + longLine + "\npassword=********\r\nsecret=********";
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{64}}) {
        SCOPED_TRACE(piece);
        std::uint64_t masked = 0;
        EXPECT_EQ(maskText(text, "a.log", piece, &masked), expected);
        EXPECT_EQ(masked, 3U);
    }
    EXPECT_EQ(maskText("", "a.log"), "");
}

TEST(MaskingReaderTest, ALoneCarriageReturnEndsALine) {
    // As in properties files of old Mac editors: the value ends at the "\r", which stays, and
    // so does a "\r\n" that a piece boundary cuts in two.
    const std::string text = "api.key = K\r#</x\npassword=S\r\nuser=u\rtoken=T";
    const std::string expected =
        "api.key = ********\r#</x\npassword=********\r\nuser=u\rtoken=********";
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{12}, std::size_t{31}}) {
        SCOPED_TRACE(piece);
        std::uint64_t masked = 0;
        EXPECT_EQ(maskText(text, "db.properties", piece, &masked), expected);
        EXPECT_EQ(masked, 3U);
    }
}

TEST(MaskingReaderTest, PrivateKeyBlocksInAnyFormat) {
    const std::string key =
        "-----BEGIN EC PRIVATE KEY-----\nS1\nS2\n-----END EC PRIVATE KEY-----\n";
    const std::string masked =
        "-----BEGIN EC PRIVATE KEY-----\n********\n\n-----END EC PRIVATE KEY-----\n";
    EXPECT_EQ(maskText("before\n" + key + "after\n", "key.pem"), "before\n" + masked + "after\n");
    EXPECT_EQ(maskText("k=1\n" + key, "a.properties"), "k=1\n" + masked);
    const std::string certificate = "-----BEGIN CERTIFICATE-----\nMII\n-----END CERTIFICATE-----\n";
    EXPECT_EQ(maskText(certificate, "cert.pem"), certificate);
}

} // namespace
} // namespace tarvimedic::secrets
