#include "tarvimedic/util/jsontext.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include "support/files.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tarvimedic {
namespace {

using test::runProcess;
using test::writeFile;

// Runs a Python script on `text` (saved to a file given as the script's first argument) and
// returns what the script prints.
std::string runPythonOn(const std::string& text, const std::string& script) {
    // The document file lives in a scratch directory for the length of this call.
    TempDirectory scratch;
    const std::string file = scratch.path() + "/document.json";
    writeFile(file, text);
    test::ProcessOptions options;
    options.argv = {"python3", "-c", script, file};
    const test::ProcessResult result = runProcess(options);
    // A failing script is reported, but its output is still returned, so the caller's comparison
    // fails too.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

// Python's json module reads the document and writes it again with indent=4; prints "same"
// when that text is byte for byte ours.
constexpr const char* RESERIALISE = R"(
import json, sys
text = open(sys.argv[1], encoding="ascii").read()
again = json.dumps(json.loads(text), indent=4)
if again == text:
    print("same")
else:
    at = next((i for i, (a, b) in enumerate(zip(again, text)) if a != b), min(len(again), len(text)))
    print("differs at", at, "ours:", repr(text[at - 80:at + 80]), "python:", repr(again[at - 80:at + 80]))
)";

// One value and the exact text jsonText must give for it.
struct TextCase {
    std::string name;
    Json value;
    std::string expected;
};

TEST(JsonTextTest, WritesTheSummaryForm) {
    const std::vector<TextCase> cases = {
        {"e acute", "\xc3\xa9", R"("\u00e9")"},
        {"control characters", std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
        {"named escapes", "\"\\\b\f\n\r\t/", R"("\"\\\b\f\n\r\t/")"},
        {"delete", "\x7f", R"("\u007f")"},
        {"above U+FFFF as a surrogate pair", "\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},
        {"U+FFFF and U+10FFFF", "\xef\xbf\xbf\xf4\x8f\xbf\xbf", R"("\uffff\udbff\udfff")"},
        {"Windows path", "C:\\Program Files\\Tarvi", R"("C:\\Program Files\\Tarvi")"},
        {"key escaped too", Json::object({{"caf\xc3\xa9", 1}}), "{\n    \"caf\\u00e9\": 1\n}"},
        {"memory percent", 37.5, "37.5"},
        {"whole percent", 100.0, "100.0"},
        {"twelve", 12.0, "12.0"},
        {"zero", 0.0, "0.0"},
        {"negative zero", -0.0, "-0.0"},
        {"shortest round trip", 0.1, "0.1"},
        {"one third", 1.0 / 3.0, "0.3333333333333333"},
        {"small positional", 0.0001, "0.0001"},
        {"small exponent", 0.00001, "1e-05"},
        {"large positional", 1e15, "1000000000000000.0"},
        {"large exponent", 1e16, "1e+16"},
        {"large exponent with fraction", 123456789012345678.0, "1.2345678901234568e+17"},
        {"three-digit exponent", 1.5e300, "1.5e+300"},
        {"smallest subnormal", 5e-324, "5e-324"},
        {"not a number is null", std::numeric_limits<double>::quiet_NaN(), "null"},
        {"infinity is null", std::numeric_limits<double>::infinity(), "null"},
        {"integers in full",
         Json::array({std::numeric_limits<std::uint64_t>::max(),
                      std::numeric_limits<std::int64_t>::min(), 0}),
         "[\n    18446744073709551615,\n    -9223372036854775808,\n    0\n]"},
        {"null", nullptr, "null"},
        {"booleans", Json::array({true, false}), "[\n    true,\n    false\n]"},
        {"empty list", Json::array(), "[]"},
        {"empty map", Json::object(), "{}"},
        {"nested order",
         Json::parse(R"({"z": 1, "a": {"k": [1, {}, []], "e": {}}, "m": [{"x": null}]})"),
         "{\n"
         "    \"z\": 1,\n"
         "    \"a\": {\n"
         "        \"k\": [\n"
         "            1,\n"
         "            {},\n"
         "            []\n"
         "        ],\n"
         "        \"e\": {}\n"
         "    },\n"
         "    \"m\": [\n"
         "        {\n"
         "            \"x\": null\n"
         "        }\n"
         "    ]\n"
         "}"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jsonText(c.value), c.expected);
    }
}

TEST(JsonTextTest, EscapesEachUndecodableByteAsALowSurrogate) {
    // Worked cases: "e2 82" starts a three-byte sequence cut short by 'A', so both bytes are
    // escaped and 'A' stays. An overlong '/', an encoded surrogate (ed a0 80) and a code point
    // above U+10FFFF are each escaped byte by byte. A lone continuation byte does not swallow the
    // valid é after it.
    const std::vector<TextCase> cases = {
        {"stray byte",
         "a\xff"
         "b",
         R"("a\udcffb")"},
        {"Latin-1 file name", "caf\xe9.log", R"("caf\udce9.log")"},
        {"truncated sequence before ASCII",
         "\xe2\x82"
         "A",
         R"("\udce2\udc82A")"},
        {"truncated sequence at the end", "x\xf0\x9f\x98", R"("x\udcf0\udc9f\udc98")"},
        {"overlong slash", "\xc0\xaf", R"("\udcc0\udcaf")"},
        {"encoded surrogate", "\xed\xa0\x80", R"("\udced\udca0\udc80")"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},
        {"lone continuation then valid", "\x80\xc3\xa9", R"("\udc80\u00e9")"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jsonText(c.value), c.expected);
    }
}

TEST(JsonTextTest, PythonReadsOurTextAndWritesItIdentically) {
    Json document = Json::object();
    // Nested objects, strings that need escaping and empty containers, so Python's indent=4 output
    // must match ours in layout as well as in values.
    document["os"] = {{"name", "Linux"},
                      {"platform", "Linux-6.1.0-18-amd64-x86_64-with-glibc2.36"}};
    document["strings"] =
        Json::array({"\xc3\xa9", "\x01", "\x7f", "\xf0\x9f\x98\x80", "C:\\Tarvi\\logs", "tab\there",
                     "quote\"", "\xe2\x82\xac", "a/b"});
    document["numbers"] = Json::array({37.5, 100.0, 12.0, 0.0, 75.0, 1e-05, 1e16, -2.5});
    document["empty"] = {{"list", Json::array()}, {"map", Json::object()}, {"cores", nullptr}};
    // Many doubles of every magnitude, to hold the number form against Python's own.
    std::mt19937_64 random(20240229);
    Json doubles = Json::array();
    while (doubles.size() < 2000) {
        const double x = std::bit_cast<double>(random());
        if (std::isfinite(x)) {
            doubles.push_back(x);
        }
    }
    for (int i = 0; i < 500; ++i) {
        doubles.push_back(static_cast<double>(random() % 10000) / 10.0);
    }
    document["doubles"] = doubles;
    // json.dumps escapes all non-ASCII by default (ensure_ascii), so matching it byte for byte
    // also fixes our escaping.
    EXPECT_EQ(runPythonOn(jsonText(document), RESERIALISE), "same\n");
}

TEST(JsonTextTest, InvalidUtf8IsRecoverableByAnIndependentReader) {
    // Paths of arbitrary bytes (every byte but NUL, which a file name cannot hold), plus a few
    // chosen ones; Python restores each one's bytes with surrogateescape.
    std::vector<std::string> paths = {"/srv/tarvi/caf\xe9.log", "/srv/\xff\xfe/x",
                                      "/srv/\xed\xa0\x80", "/srv/ok-\xc3\xa9"};
    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i) {
        std::string path = "/data/";
        const int length = static_cast<int>(random() % 12);
        for (int j = 0; j < length; ++j) {
            // 1 + random() % 255 gives bytes 1 to 255, never NUL.
            path += static_cast<char>(1 + random() % 255);
        }
        paths.push_back(path);
    }
    const Json document = {{"files", {{"logs", paths}}}};
    const std::string text = jsonText(document);

    // Any byte at or above 0x80 would mean raw bytes were passed through instead of escaped.
    for (const char c : text) {
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "not ASCII";
    }
    const std::string printed = runPythonOn(text, R"(
import json, sys
document = json.loads(open(sys.argv[1], encoding="ascii").read())
for path in document["files"]["logs"]:
    print(path.encode("utf-8", "surrogateescape").hex())
)");
    std::string expected;
    static constexpr char HEX[] = "0123456789abcdef";
    for (const std::string& path : paths) {
        for (const char c : path) {
            expected += HEX[static_cast<unsigned char>(c) >> 4];
            expected += HEX[static_cast<unsigned char>(c) & 0xF];
        }
        expected += '\n';
    }
    EXPECT_EQ(printed, expected);
    // The same text must also come back unchanged from a Python round trip, lone surrogates
    // included.
    EXPECT_EQ(runPythonOn(text, RESERIALISE), "same\n");
}

} // namespace
} // namespace tarvimedic
