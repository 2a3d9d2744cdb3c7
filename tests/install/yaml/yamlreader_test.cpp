/*
 * Checks parseYaml's typing, line ends, tags and limits against expected notations, checks the
 * details its refusals give, and checks how YamlReader reads a file inside the scope that open()
 * returns. show renders a value as text. load turns any YamlReaderError into "error" after
 * checking that its message stays the fixed default, so the table-driven tests compare plain
 * strings. The fixture writes files into a fresh temporary directory. The reader tests check that
 * a scope leaves the reader closed with its path cleared, whether it ends normally or by an
 * exception.
 */
#include "tarvimedic/install/yaml/yamlreader.hpp"

#include "support/files.hpp"
#include "support/unprivileged.hpp"
#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

using tarvimedic::parseYaml;
using tarvimedic::TempDirectory;
using tarvimedic::YamlReader;
using tarvimedic::YamlReaderError;
using tarvimedic::YamlValue;

// A value in the notation of the table below: the kind, a colon and the content; lists and
// mappings in brackets and braces.
std::string show(const YamlValue& v) {
    using Kind = YamlValue::Kind;
    // Joins the items' notations with ", " and none before the first, so an empty list shows as
    // "".
    const auto list = [](const std::vector<YamlValue>& items) {
        std::string text;
        for (const YamlValue& item : items) {
            text += (text.empty() ? "" : ", ") + show(item);
        }
        return text;
    };
    // Text is shown raw, not hexed. A control character in a value therefore appears as itself,
    // and the expectations write it with the same escape, such as "\001" or "\t".
    switch (v.kind) {
    case Kind::null:
        return "null";
    case Kind::boolean:
        return v.boolean ? "bool:true" : "bool:false";
    case Kind::integer:
        return "int:" + v.text;
    case Kind::floating:
        return "float:" + v.text;
    case Kind::text:
        return "str:" + v.text;
    case Kind::date:
        return "date:" + v.text;
    case Kind::timestamp:
        return "timestamp:" + v.text;
    case Kind::binary:
        return "binary:" + v.text;
    case Kind::sequence:
        return "[" + list(v.items) + "]";
    case Kind::set:
        return "set{" + list(v.items) + "}";
    // Members are shown in stored order. This is what lets the duplicate-key cases check that a
    // repeated key keeps its first place.
    case Kind::mapping: {
        std::string text;
        for (const auto& [key, value] : v.members) {
            text += (text.empty() ? "" : ", ") + show(key) + ": " + show(value);
        }
        return "{" + text + "}";
    }
    }
    return "?";
}

// A refusal shows only as "error" here. What each refusal says is checked in
// RefusalsSayWhatAndWhere.
std::string load(const std::string& document) {
    try {
        return show(parseYaml(document));
    } catch (const YamlReaderError& e) {
        EXPECT_STREQ(e.what(), "YML Reader error occurred!");
        return "error";
    }
}

// Each document and what a safe YAML 1.1 loader (Python's yaml.safe_load) makes of it.
struct Case {
    // The input text, handed to parseYaml whole.
    std::string document;
    // The notation produced by show, or "error" for a refusal.
    std::string expected;
};

TEST(YamlTyping, AsASafeYaml11Loader) {
    // Worked base 60 cases: "1:30" is 1×60+30 = 90, "190:20:30" is 190×3600+20×60+30 = 685230, and
    // "12:30:45" is 43200+1800+45 = 45045. "1:60" stays text because 60 is not a base 60 digit.
    // For repeated keys the first place and the last value stay: "a: 1, a: 2, b: 3, a: 4" gives a
    // then b, with a holding 4. The keys 1, 1.0 and true collapse into int:1 holding c.
    const std::vector<Case> cases = {
        {"a: text", "{str:a: str:text}"},
        {"a: \"123\"", "{str:a: str:123}"},
        {"a: 'yes'", "{str:a: str:yes}"},
        {"a: yes", "{str:a: bool:true}"},
        {"a: Yes", "{str:a: bool:true}"},
        {"a: YES", "{str:a: bool:true}"},
        {"a: yEs", "{str:a: str:yEs}"},
        {"a: y", "{str:a: str:y}"},
        {"a: n", "{str:a: str:n}"},
        {"a: No", "{str:a: bool:false}"},
        {"a: on", "{str:a: bool:true}"},
        {"a: Off", "{str:a: bool:false}"},
        {"a: OFF", "{str:a: bool:false}"},
        {"a: true", "{str:a: bool:true}"},
        {"a: False", "{str:a: bool:false}"},
        {"a: ~", "{str:a: null}"},
        {"a: null", "{str:a: null}"},
        {"a: Null", "{str:a: null}"},
        {"a: nULL", "{str:a: str:nULL}"},
        {"a: ", "{str:a: null}"},
        {"a: 0x1F", "{str:a: int:31}"},
        {"a: 0x_1F", "{str:a: int:31}"},
        {"a: -0x1f", "{str:a: int:-31}"},
        {"a: 010", "{str:a: int:8}"},
        {"a: 0o17", "{str:a: str:0o17}"},
        {"a: 0b101", "{str:a: int:5}"},
        {"a: 1_000", "{str:a: int:1000}"},
        {"a: 1:30", "{str:a: int:90}"},
        {"a: -1:30", "{str:a: int:-90}"},
        {"a: 1:30.5", "{str:a: float:90.5}"},
        {"a: 190:20:30", "{str:a: int:685230}"},
        {"a: 1:60", "{str:a: str:1:60}"},
        {"a: 08", "{str:a: str:08}"},
        {"a: 09.5", "{str:a: float:9.5}"},
        {"a: 0.5", "{str:a: float:0.5}"},
        {"a: .5", "{str:a: float:0.5}"},
        {"a: -.5", "{str:a: str:-.5}"},
        {"a: 1.", "{str:a: float:1.0}"},
        {"a: 1e10", "{str:a: str:1e10}"},
        {"a: 1.0e10", "{str:a: str:1.0e10}"},
        {"a: 1.0e+10", "{str:a: float:10000000000.0}"},
        {"a: 1.0E-3", "{str:a: float:0.001}"},
        {"a: .inf", "{str:a: float:inf}"},
        {"a: -.Inf", "{str:a: float:-inf}"},
        {"a: .NaN", "{str:a: float:nan}"},
        {"a: nan", "{str:a: str:nan}"},
        {"a: 2024-01-31", "{str:a: date:2024-01-31}"},
        {"a: 2024-1-31", "{str:a: str:2024-1-31}"},
        {"a: 2001-12-14t21:59:43.10-05:00", "{str:a: timestamp:2001-12-14 21:59:43.100000-05:00}"},
        {"a: 2001-12-14 21:59:43.10 -5", "{str:a: timestamp:2001-12-14 21:59:43.100000-05:00}"},
        {"a: 2001-12-14 21:59:43", "{str:a: timestamp:2001-12-14 21:59:43}"},
        {"a: 2002-12-14 01:02:03Z", "{str:a: timestamp:2002-12-14 01:02:03+00:00}"},
        {"a: 2024-02-30", "error"},
        {"a: 2024-02-29", "{str:a: date:2024-02-29}"},
        {"a: 2023-02-29", "error"},
        {"a: 12345678901234567890123", "{str:a: int:12345678901234567890123}"},
        {"a: 0x_", "error"},
        {"a: -0", "{str:a: int:0}"},
        {"a: +12", "{str:a: int:12}"},
        {"a: _1", "{str:a: str:_1}"},
        {"a: 1_", "{str:a: int:1}"},
        {"a: 100000000000000000.0", "{str:a: float:1e+17}"},
        {"a: 0.00001", "{str:a: float:1e-05}"},
        {"a: 1:00:00.000001", "{str:a: float:3600.000001}"},
        {"a: 12:30:45", "{str:a: int:45045}"},
        {"a: !!str 12", "{str:a: str:12}"},
        {"a: !!int \"0x1F\"", "{str:a: int:31}"},
        {"a: !!int \"abc\"", "error"},
        {"a: !!float \"1\"", "{str:a: float:1.0}"},
        {"a: !!bool \"yes\"", "{str:a: bool:true}"},
        {"a: !!null \"\"", "{str:a: null}"},
        {"a: !!timestamp \"2024-01-31\"", "{str:a: date:2024-01-31}"},
        {"a: !!binary aGVsbG8=", "{str:a: binary:hello}"},
        // Padding as Python's base64 decoder reads it.
        {"a: !!binary aVinary aVs=", "error"},
        {"a: !!binary aGVsbG8", "error"},
        {"a: !!binary aGVsbA=", "error"},
        {"a: !!binary aGVsb", "error"},
        {"a: !!binary aGVsbA==", "{str:a: binary:hell}"},
        {"a: !!binary a=GVsbG8=", "{str:a: binary:hello}"},
        {"a: !!binary aGVsbG8=xyz", "{str:a: binary:hello}"},
        {"a: !!binary \"aGV sbG8=\"", "{str:a: binary:hello}"},
        {"a: \"2024-01-31\"", "{str:a: str:2024-01-31}"},
        {"a: |\n  block\n", "{str:a: str:block\n}"},
        {"a: =", "error"},
        {"a: <<", "error"},
        {"a: !foo x", "error"},
        {"a: !!python/object:x {}", "error"},
        {"a: [1, 2]", "{str:a: [int:1, int:2]}"},
        {"a: {a: 1}", "{str:a: {str:a: int:1}}"},
        {"a: !!set {x: }", "{str:a: set{str:x}}"},
        {"a: !!omap [{a: 1}, {b: 2}]", "{str:a: [[str:a, int:1], [str:b, int:2]]}"},
        {"", "null"},
        {"~", "null"},
        {"---", "null"},
        {"a: 1\n---\nb: 2\n", "error"},
        {"a: 1\n---\n", "error"},
        {"a: 1\n...\n", "{str:a: int:1}"},
        {"a: [1", "error"},
        {"a: &x [*x]", "error"},
        {"a: \001", "error"},
        {"a: 1\na: 2\nb: 3\na: 4", "{str:a: int:4, str:b: int:3}"},
        {"b: &b {x: 1, z: 0}\nc:\n  <<: *b\n  x: 2",
         "{str:b: {str:x: int:1, str:z: int:0}, str:c: {str:x: int:2, str:z: int:0}}"},
        {"c:\n  <<: [{x: 1}, {x: 2, y: 3}]\n  z: 4",
         "{str:c: {str:x: int:1, str:y: int:3, str:z: int:4}}"},
        {"c:\n  <<: 5", "error"},
        {"1: a\n1.0: b\ntrue: c", "{int:1: str:c}"},
        {"? [a, b]\n: c", "error"},
        {"=: x", "{str:=: str:x}"},
        {"\357\273\277a: 1", "{str:a: int:1}"},
        {"a: \"\\x01\"", "{str:a: str:\001}"},
        {"- 1\n- two\n- {three: 3}", "[int:1, str:two, {str:three: int:3}]"},
        {"logging:\n  directory: /x\nlogging.directory: /y",
         "{str:logging: {str:directory: str:/x}, str:logging.directory: str:/y}"},
        {"\"quoted key\": 1", "{str:quoted key: int:1}"},
        {"a: b: c", "error"},
        {"a:\n\t- 1", "error"},
        {"key: \"tab\\tbed\"", "{str:key: str:tab\tbed}"},
        {"a: 1 # comment", "{str:a: int:1}"},
        {"x: *undefined", "error"},
        // Not valid UTF-8.
        {"a: caf\351", "error"},
        {"a: \300\200", "error"},
        {"a: \355\240\200", "error"},
    };
    // The trace names the failing document, since the table alone does not say which case broke.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(load(c.document), c.expected);
    }
}

TEST(YamlTyping, LineEndsOfEveryKindAndTagsThatResolve) {
    // Limits at their edges: ten binary ones give 1023. 4300 decimal nines are read, but 3600 hex
    // digits are refused, since they stand for about 3600×1.204 ≈ 4335 decimal digits. An exponent
    // of "+000…01" is 1, so 1.5e1 gives 15.0. 1000 nested brackets are read, while 1001 are
    // refused in the next test.
    const std::vector<Case> cases = {
        // A carriage return alone ends a line, as a line feed or both do.
        {"a: 1\rb: [x,\r  y]\rc: |\r  one\r  two\r",
         "{str:a: int:1, str:b: [str:x, str:y], str:c: str:one\ntwo\n}"},
        {"a: 1\r\nb: 2\r\n", "{str:a: int:1, str:b: int:2}"},
        {"a: 1\302\205b: 2", "{str:a: int:1, str:b: int:2}"},
        // The non-specific tag "!" resolves as a plain scalar does, quoted or not, and empty.
        {"a: ! 12\nb: ! \"0x1F\"", "{str:a: int:12, str:b: int:31}"},
        {"logging.directory: !", "{str:logging.directory: null}"},
        {"a: ! ''\nb: !\n", "{str:a: null, str:b: null}"},
        {"- !\n- ! \n- !!str\n", "[null, null, str:]"},
        // Out-of-range floats round as Python's float() does; trailing text is refused whatever
        // the number.
        {"a: !!float 1e999", "{str:a: float:inf}"},
        {"a: !!float -1e999", "{str:a: float:-inf}"},
        {"a: !!float 1e-999", "{str:a: float:0.0}"},
        {"a: !!float \" 1e999 \"", "{str:a: float:inf}"},
        {"a: !!float 1e999x", "error"},
        {"a: !!float 1e-999x", "error"},
        {"a: !!float 1.5abc", "error"},
        {"!!value x: 1", "{str:x: int:1}"},
        {"? !!merge x\n: {a: 1}", "{str:a: int:1}"},
        {"a: &x [1, {b: 2}]\nc: *x",
         "{str:a: [int:1, {str:b: int:2}], str:c: [int:1, {str:b: int:2}]}"},
        {"%YAML 1.1\n%TAG !e! tag:yaml.org,2002:\n---\na: !e!int \"12\"", "{str:a: int:12}"},
        {"a: !<tag:yaml.org,2002:str> 12", "{str:a: str:12}"},
        {"a: 0x" + std::string(3600, 'f'), "error"},
        {"a: 0b" + std::string(10, '1'), "{str:a: int:1023}"},
        {"a: " + std::string(4300, '9'), "{str:a: int:" + std::string(4300, '9') + "}"},
        {"a: 1.5e+" + std::string(400, '0') + "1", "{str:a: float:15.0}"},
        {"a: 1" + std::string(400, '0') + ".5", "{str:a: float:inf}"},
        {std::string(1000, '[') + std::string(1000, ']'),
         std::string(1000, '[') + std::string(1000, ']')},
    };
    for (const Case& c : cases) {
        // Only the first 80 characters go into the trace, because some documents run to thousands
        // of characters.
        SCOPED_TRACE(c.document.substr(0, 80));
        EXPECT_EQ(load(c.document), c.expected);
    }
}

// Each refusal says what was refused and where, in libyaml's own words when libyaml refused
// the text; the message stays the reader's default.
TEST(YamlTyping, RefusalsSayWhatAndWhere) {
    // detail only needs to appear somewhere inside the refusal's detail, not to match it whole.
    struct Refusal {
        std::string document;
        std::string detail;
    };
    // The base 60 case is "1" followed by 3000 times ":59", 9001 characters in all, past 8600. In
    // the last case neither text nests past 1000 levels alone; only *a expanded inside b's
    // brackets does.
    const std::vector<Refusal> cases = {
        {"a: [1\n", "did not find expected ',' or ']' at line 2, column 1, while parsing a flow "
                    "sequence at line 1, column 4"},
        {",", "did not find expected node content at line 1, column 1"},
        {"!a,b", "while scanning a tag at line 1, column 1"},
        {"{a: 1},x", "did not find expected <document start> at line 1, column 7"},
        {"a: \001", "control characters are not allowed"},
        {"a: caf\351", "incomplete UTF-8 octet sequence (byte 6)"},
        {"a: &a {<<: *a}", "the alias *a at line 1, column 12 refers to a node that contains it"},
        {"a: &x [*x]", "the alias *x at line 1, column 8 refers to a node that contains it"},
        {"a: &x 1\nb: &x 2", "the anchor &x at line 2, column 4 is defined a second time"},
        {"x: *undefined", "the alias *undefined at line 1, column 4 names no anchor before it"},
        {"a: 1\n---\nb: 2\n", "a second document at line 2, column 1"},
        {"a: !foo x", "the tag \"!foo\" at line 1, column 4 names no standard type"},
        {"a: !!int abc",
         "no value of type \"int\" can be built from this node at line 1, column 4"},
        {"c:\n  <<: 5", "a merge key at line 2, column 3 holds neither a mapping nor a list"},
        {"c:\n  <<: [{a: 1}, 5]", "a merge key at line 2, column 3 lists something other than a"},
        {"? [a, b]\n: c", "a list or mapping as a key at line 1, column 3"},
        {"a: " + std::string(4301, '7'), "an integer of more than 4300 decimal digits at line 1"},
        {"a: 1" +
             [] {
                 // Builds ":59" repeated 3000 times, 9000 characters.
                 std::string parts;
                 for (int i = 0; i < 3000; ++i) {
                     parts += ":59";
                 }
                 return parts;
             }(),
         "a base 60 number of more than 8600 characters at line 1, column 4"},
        {std::string(1001, '[') + std::string(1001, ']'),
         "nesting deeper than 1000 levels at line 1, column 1001"},
        {"a: &a " + std::string(998, '[') + std::string(998, ']') + "\nb: [[*a]]",
         "nesting deeper than 1000 levels once aliases are expanded"},
    };
    // Matching a part is enough, so an expected detail may stop mid-sentence, as the merge-key
    // case ending in "other than a" does.
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.document.substr(0, 80));
        try {
            parseYaml(c.document);
            // Non-fatal, so one document that reads does not hide the cases after it.
            ADD_FAILURE() << "read";
        } catch (const YamlReaderError& e) {
            EXPECT_STREQ(e.what(), "YML Reader error occurred!");
            EXPECT_NE(e.detail.find(c.detail), std::string::npos) << e.detail;
        }
    }
}

// Mappings of many members keep the loader's rules (first place, last value) in linear time.
TEST(YamlTyping, LargeMappingsKeepFirstPlaceAndLastValue) {
    // Twenty thousand distinct keys k0 to k19999, each holding its own number.
    std::string document;
    for (int i = 0; i < 20000; ++i) {
        document += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    }
    // Then repeats every odd key, from 19999 down to 1, with the value "last". That makes 10000
    // repeats, which must not add members or move a key from its first place.
    for (int i = 19999; i >= 0; i -= 2) {
        document += "k" + std::to_string(i) + ": last\n";
    }
    const YamlValue value = parseYaml(document);
    // 20000 members, one per distinct key, although the document has 30000 key lines.
    ASSERT_EQ(value.members.size(), 20000u);
    // Checks both ends: the even keys 0, 2 and 19998 keep their numbers, and the odd keys 1 and
    // 19999 hold "last".
    for (int i : {0, 1, 2, 19998, 19999}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(value.members[static_cast<std::size_t>(i)].first.text, "k" + std::to_string(i));
        EXPECT_EQ(show(value.members[static_cast<std::size_t>(i)].second),
                  i % 2 == 1 ? "str:last" : "int:" + std::to_string(i));
    }
}

// Merge keys that expand without end are refused as aliases are, before the expansion is built.
TEST(YamlTyping, MergeKeysThatExpandWithoutEndAreRefused) {
    // l0 has 8 members, and each level merges ten aliases of the level below. Counted as merged,
    // l7 holds 8×10^7 values even though its keys are still only k0 to k7.
    std::string document = "l0: &l0 {k0: 0, k1: 1, k2: 2, k3: 3, k4: 4, k5: 5, k6: 6, k7: 7}\n";
    for (int level = 1; level <= 7; ++level) {
        const std::string below = "*l" + std::to_string(level - 1);
        document += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " {<<: [";
        for (int i = 0; i < 10; ++i) {
            document += (i == 0 ? "" : ", ") + below;
        }
        document += "]}\n";
    }
    try {
        parseYaml(document);
        FAIL() << "read";
    } catch (const YamlReaderError& e) {
        EXPECT_NE(e.detail.find("more than 100000 values"), std::string::npos) << e.detail;
    }
}

TEST(YamlTyping, AliasesThatExpandWithoutEndAreRefused) {
    // a0 holds 10 items, and each level lists the one below ten times. Expanded, a_i has 10^(i+1)
    // items, so a8 would have 10^9.
    std::string document = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 9; ++i) {
        const std::string prev = "*a" + std::to_string(i - 1);
        document += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev + ", " +
                    prev + ", " + prev + ", " + prev + ", " + prev + ", " + prev + ", " + prev +
                    ", " + prev + ", " + prev + ", " + prev + "]\n";
    }
    // Expanding all of these would need 10^9 items for a8 alone, so the only answer accepted is a
    // refusal.
    EXPECT_EQ(load(document), "error");
}

TEST(YamlTyping, DeepNestingIsAnErrorNotACrash) {
    // 100000 unclosed brackets. The test only needs a refusal rather than the process ending.
    EXPECT_EQ(load(std::string(100000, '[')), "error");
}

// Every test gets its own temporary directory. file() returns the full path of what it wrote.
class YamlReaderTest : public ::testing::Test {
protected:
    TempDirectory tmp;
    std::string file(const std::string& name, const std::string& content) {
        const std::string path = tmp.path() + "/" + name;
        tarvimedic::test::writeFile(path, content);
        return path;
    }
};

// The file may be read only while the scope returned by open() lives.
TEST_F(YamlReaderTest, ReadsTheFileInsideItsScope) {
    const std::string path = file("c.yml", "logging.directory: /var/log/tarvi\n");
    YamlReader reader(path);
    YamlValue value;
    {
        auto scope = reader.open();
        EXPECT_TRUE(reader.isOpen());
        // The value is copied out before the scope ends, since the reader is closed afterwards.
        value = scope->toDict();
    }
    EXPECT_FALSE(reader.isOpen());
    // Ending the scope clears the path as well as closing the file.
    EXPECT_FALSE(reader.ymlFilePath.has_value());
    ASSERT_TRUE(value.isMapping());
    ASSERT_NE(value.find("logging.directory"), nullptr);
    EXPECT_EQ(value.find("logging.directory")->text, "/var/log/tarvi");
}

TEST_F(YamlReaderTest, OneReaderServesFileAfterFile) {
    // The path is set again before every open because each scope clears it when it ends, as the
    // check after the loop confirms.
    YamlReader reader;
    for (const std::string content : {"a: 1\n", "b: two\n", ""}) {
        reader.ymlFilePath = file("f.yml", content);
        auto scope = reader.open();
        // An empty file gives null, the same as parseYaml gives for "" in the typing table.
        EXPECT_EQ(show(reader.toDict()), content.empty() ? "null" : show(parseYaml(content)));
    }
    EXPECT_FALSE(reader.ymlFilePath.has_value());
}

// The file is read piece by piece; a document larger than one piece reads as its text does.
TEST_F(YamlReaderTest, ReadsALargeFileAsItsText) {
    // The first line and every key end with a lone carriage return. There are 20000 keys after the
    // first line, so 20001 members in all.
    std::string content = "logging.directory: /var/log/tarvi\r";
    for (int i = 0; i < 20000; ++i) {
        content += "key" + std::to_string(i) + ": [value, " + std::to_string(i) + "]\r";
    }
    YamlReader reader(file("big.yml", content));
    auto scope = reader.open();
    const YamlValue value = reader.toDict();
    // Reading the file piece by piece must give the same value as parsing its whole text at once.
    EXPECT_EQ(value, parseYaml(content));
    EXPECT_EQ(value.members.size(), 20001u);
}

// The exception from toDict leaves the scope by unwinding. The scope's end must still close the
// reader and clear its path.
TEST_F(YamlReaderTest, LeavingTheScopeByAnErrorClosesTheFile) {
    YamlReader reader(file("bad.yml", "a: [1\n"));
    try {
        auto scope = reader.open();
        reader.toDict();
        FAIL() << "parsed";
    } catch (const YamlReaderError& e) {
        EXPECT_STREQ(e.what(), "YML Reader error occurred!");
    }
    EXPECT_FALSE(reader.isOpen());
    EXPECT_FALSE(reader.ymlFilePath.has_value());
}

TEST_F(YamlReaderTest, NoPathIsAReaderError) {
    // An absent path and an empty path are both refused with the same message.
    for (const std::optional<std::string>& path :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        YamlReader reader(path);
        try {
            auto scope = reader.open();
            FAIL() << "opened";
        } catch (const YamlReaderError& e) {
            EXPECT_STREQ(e.what(), "Object must have ymlFilePath specified first!");
        }
    }
}

// Calling toDict without a live scope is refused instead of reading the file.
TEST_F(YamlReaderTest, ToDictWithoutAnOpenFileIsAReaderError) {
    YamlReader reader(file("c.yml", "a: 1\n"));
    EXPECT_THROW(reader.toDict(), YamlReaderError);
}

// The checks run unprivileged because a privileged user could open a file with no permissions.
// openUpForOthers lets that user reach the directory.
TEST_F(YamlReaderTest, FilesThatCannotBeOpenedGiveTheSystemsError) {
    std::filesystem::create_directory(tmp.path() + "/dir.yml");
    const std::string locked = file("locked.yml", "a: 1\n");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    tarvimedic::test::openUpForOthers(tmp.path());
    struct Case {
        std::string path;
        std::errc expected;
    };
    const std::vector<Case> cases = {
        {tmp.path() + "/missing.yml", std::errc::no_such_file_or_directory},
        {tmp.path() + "/dir.yml", std::errc::is_a_directory},
        {locked, std::errc::permission_denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The lambda returns "expected" only when the error code matches and the path was kept.
        // Anything else is returned as text so the failure shows it.
        const std::string outcome = tarvimedic::test::runUnprivileged([&]() -> std::string {
            YamlReader reader(c.path);
            try {
                auto scope = reader.open();
                return "opened";
            } catch (const std::filesystem::filesystem_error& e) {
                // The scope was not entered, so the path stays.
                const bool kept = reader.ymlFilePath == c.path;
                // A wrong code shows e.what(), and a cleared path adds ", path cleared".
                return std::string(e.code() == c.expected ? "expected" : e.what()) +
                       (kept ? "" : ", path cleared");
            }
        });
        EXPECT_EQ(outcome, "expected");
    }
}

} // namespace
