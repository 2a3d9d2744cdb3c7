/*
 * Tests pythonFloatText against Python's repr for doubles. A table of edge cases fixes where the
 * text switches between positional and exponent form. A random sweep sends the bit patterns of
 * 2000 values, as hex, to a real python3 process and compares its output with ours.
 */
#include "tarvimedic/util/floattext.hpp"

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

struct FloatCase {
    std::string label;
    double value;
    std::string expected;
};

TEST(FloatTextTest, WritesPythonsRepr) {
    // The cases mark repr's boundaries. Positional form runs from 1e-4 up to, but not including,
    // 1e16; outside that range the exponent form is used, with at least two exponent digits. Whole
    // numbers keep ".0", and NaN and infinities are lowercase.
    const std::vector<FloatCase> cases = {
        {"fraction", 37.5, "37.5"},
        {"whole number", 12.0, "12.0"},
        {"zero", 0.0, "0.0"},
        {"negative zero", -0.0, "-0.0"},
        {"negative", -2.5, "-2.5"},
        {"shortest round trip", 0.1, "0.1"},
        {"one third", 1.0 / 3.0, "0.3333333333333333"},
        {"smallest positional", 0.0001, "0.0001"},
        {"largest exponent form below one", 0.00001, "1e-05"},
        {"largest positional", 1e15, "1000000000000000.0"},
        {"smallest exponent form above one", 1e16, "1e+16"},
        {"exponent with fraction", 123456789012345678.0, "1.2345678901234568e+17"},
        {"three-digit exponent", 1.5e300, "1.5e+300"},
        {"smallest subnormal", 5e-324, "5e-324"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "nan"},
        {"infinity", std::numeric_limits<double>::infinity(), "inf"},
        {"negative infinity", -std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(pythonFloatText(c.value), c.expected);
    }
}

// The bits of `x` as 16 hexadecimal digits, most significant first.
std::string hexBits(double x) {
    static constexpr char HEX[] = "0123456789abcdef";
    const auto bits = std::bit_cast<std::uint64_t>(x);
    std::string hex;
    // Shifts 60, 56, … 0 take the 16 nibbles from the top down, matching the big-endian '>d'
    // unpack in the script.
    for (int shift = 60; shift >= 0; shift -= 4) {
        hex += HEX[(bits >> shift) & 0xf];
    }
    return hex;
}

TEST(FloatTextTest, AgreesWithPythonOverEveryMagnitude) {
    std::mt19937_64 random(1234);
    std::string input;
    std::string expected;
    for (int count = 0; count < 2000;) {
        // Random 64-bit patterns reach every exponent, subnormals and infinities; NaNs are skipped
        // and do not count towards the 2000.
        const double x = std::bit_cast<double>(random());
        if (std::isnan(x)) {
            continue;
        }
        input += hexBits(x) + "\n";
        expected += pythonFloatText(x) + "\n";
        ++count;
    }
    test::ProcessOptions options;
    // The script prints one repr per hex line, so its output lines align with `expected`.
    options.argv = {"python3", "-c",
                    "import struct, sys\n"
                    "for line in sys.stdin:\n"
                    "    print(repr(struct.unpack('>d', bytes.fromhex(line.strip()))[0]))\n"};
    options.stdinText = input;
    const test::ProcessResult result = test::runProcess(options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, expected);
}

} // namespace
} // namespace tarvimedic
