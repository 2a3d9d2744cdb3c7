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
    const auto list = [](const std::vector<YamlValue>& items) {
        std::string text;
        for (const YamlValue& item : items) {
            text += (text.empty() ? "" : ", ") + show(item);
        }
        return text;
    };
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
    std::string document;
    std::string expected;
};

TEST(YamlTyping, AsASafeYaml11Loader) {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(load(c.document), c.expected);
    }
}

TEST(YamlTyping, AliasesThatExpandWithoutEndAreRefused) {
    std::string document = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 9; ++i) {
        const std::string prev = "*a" + std::to_string(i - 1);
        document += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev + ", " +
                    prev + ", " + prev + ", " + prev + ", " + prev + ", " + prev + ", " + prev +
                    ", " + prev + ", " + prev + ", " + prev + "]\n";
    }
    EXPECT_EQ(load(document), "error");
}

TEST(YamlTyping, DeepNestingIsAnErrorNotACrash) {
    EXPECT_EQ(load(std::string(100000, '[')), "error");
}

class YamlReaderTest : public ::testing::Test {
protected:
    TempDirectory tmp;
    std::string file(const std::string& name, const std::string& content) {
        const std::string path = tmp.path() + "/" + name;
        tarvimedic::test::writeFile(path, content);
        return path;
    }
};

TEST_F(YamlReaderTest, ReadsTheFileInsideItsScope) {
    const std::string path = file("c.yml", "logging.directory: /var/log/tarvi\n");
    YamlReader reader(path);
    YamlValue value;
    {
        auto scope = reader.open();
        EXPECT_TRUE(reader.isOpen());
        value = scope->toDict();
    }
    EXPECT_FALSE(reader.isOpen());
    EXPECT_FALSE(reader.ymlFilePath.has_value());
    ASSERT_TRUE(value.isMapping());
    ASSERT_NE(value.find("logging.directory"), nullptr);
    EXPECT_EQ(value.find("logging.directory")->text, "/var/log/tarvi");
}

TEST_F(YamlReaderTest, OneReaderServesFileAfterFile) {
    YamlReader reader;
    for (const std::string content : {"a: 1\n", "b: two\n", ""}) {
        reader.ymlFilePath = file("f.yml", content);
        auto scope = reader.open();
        EXPECT_EQ(show(reader.toDict()), content.empty() ? "null" : show(parseYaml(content)));
    }
    EXPECT_FALSE(reader.ymlFilePath.has_value());
}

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

TEST_F(YamlReaderTest, ToDictWithoutAnOpenFileIsAReaderError) {
    YamlReader reader(file("c.yml", "a: 1\n"));
    EXPECT_THROW(reader.toDict(), YamlReaderError);
}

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
        const std::string outcome = tarvimedic::test::runUnprivileged([&]() -> std::string {
            YamlReader reader(c.path);
            try {
                auto scope = reader.open();
                return "opened";
            } catch (const std::filesystem::filesystem_error& e) {
                // The scope was not entered, so the path stays.
                const bool kept = reader.ymlFilePath == c.path;
                return std::string(e.code() == c.expected ? "expected" : e.what()) +
                       (kept ? "" : ", path cleared");
            }
        });
        EXPECT_EQ(outcome, "expected");
    }
}

} // namespace
