/*
 * Tests the path rules of NestedData, which stores values in a JSON object tree addressed by
 * slash-separated paths. assign and insertData build maps on the way as needed and keep each key
 * at its first insertion position, while at returns a reference into the stored tree and reports a
 * missing path by name. A failed assignment through a non-map value must leave the tree untouched.
 */
#include "tarvimedic/collect/nesteddata.hpp"
#include "tarvimedic/core/errors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvimedic {
namespace {

struct PathCase {
    std::string name;
    // Applied in order to an empty tree, so later entries may overwrite or restructure earlier
    // ones.
    std::vector<std::pair<std::string, Json>> assignments;
    std::string expected; // the root map, compact
};

TEST(NestedDataTest, AssignmentFollowsThePathRules) {
    const std::vector<PathCase> cases = {
        {"sibling members in insertion order", {{"a/b", 1}, {"a/c", 2}}, R"({"a":{"b":1,"c":2}})"},
        {"re-assignment keeps the first position",
         {{"x", 1}, {"y", 2}, {"x", 3}},
         R"({"x":3,"y":2})"},
        {"digit-only segment is a map key",
         {{"files/collectibles/12345", Json::array({"/tmp/a"})}},
         R"({"files":{"collectibles":{"12345":["/tmp/a"]}}})"},
        {"leading slashes are ignored",
         {{"/os/name", "Linux"}, {"os/name", "Other"}, {"///os/platform", "p"}},
         R"({"os":{"name":"Other","platform":"p"}})"},
        {"maps on the way are made when first needed",
         {{"os/name", "L"},
          {"hardware/architecture", "x"},
          {"os/platform", "p"},
          {"hardware/cpu/cores", 2}},
         R"({"os":{"name":"L","platform":"p"},"hardware":{"architecture":"x","cpu":{"cores":2}}})"},
        {"a map can be replaced by a value in place",
         {{"a/b", 1}, {"c", 2}, {"a", "flat"}},
         R"({"a":"flat","c":2})"},
        {"segments are compared exactly", {{"A", 1}, {"a", 2}}, R"({"A":1,"a":2})"},
        {"empty segments are keys too", {{"a//b", 1}, {"", 2}}, R"({"a":{"":{"b":1}},"":2})"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        NestedData tree;
        for (const auto& [path, value] : c.assignments) {
            // Each case starts from a fresh tree, so no case depends on another.
            tree.assign(path, value);
        }
        EXPECT_EQ(tree.data.dump(), c.expected);
    }
}

TEST(NestedDataTest, ReadingReturnsTheStoredValueItself) {
    NestedData tree;
    tree.insertData({{"files/collectibles", Json::array()},
                     {"files/config", Json::array({"/srv/t/tarvi-services-config.yml"})},
                     {"files/logs", Json::array()}});

    const Json& files = tree.at("files");
    ASSERT_TRUE(files.is_object());
    std::vector<std::string> members;
    for (const auto& [key, value] : files.items()) {
        members.push_back(key);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"collectibles", "config", "logs"}));
    // The same address shows that at returns a reference into the tree, not a copy, and that a
    // leading slash names the same node.
    EXPECT_EQ(&tree.at("/files/config"), &tree.at("files/config"));

    // Changing the returned reference changes the stored tree directly.
    tree.at("files/logs").push_back("/var/log/tarvi");
    EXPECT_EQ(tree.data["files"]["logs"], Json::array({"/var/log/tarvi"}));
}

TEST(NestedDataTest, ReadingAMissingPathNamesThePath) {
    NestedData tree;
    tree.assign("os/name", "Linux");
    // "os/name/deeper" and "os/name/" both try to step into the string at os/name, and the
    // trailing slash gives an empty final segment that cannot be found.
    for (const std::string path : {"files", "os/platform", "os/name/deeper", "os/name/"}) {
        SCOPED_TRACE(path);
        try {
            static_cast<void>(tree.at(path));
            ADD_FAILURE() << "no error";
        } catch (const KeyNotFoundError& error) {
            // The error keeps the path exactly as requested, and the message quotes it.
            EXPECT_EQ(error.path, path);
            EXPECT_NE(std::string(error.what()).find('"' + path + '"'), std::string::npos)
                << error.what();
        }
    }
}

// Stepping into a number or an array throws std::invalid_argument, and the dump comparison proves
// that no part of the failing path was created first.
TEST(NestedDataTest, AssigningThroughAValueThatIsNotAMapChangesNothing) {
    NestedData tree;
    tree.assign("a", 1);
    tree.assign("list", Json::array({1}));
    const std::string before = tree.data.dump();
    EXPECT_THROW(tree.assign("a/b", 2), std::invalid_argument);
    EXPECT_THROW(tree.assign("list/0/x", 2), std::invalid_argument);
    EXPECT_EQ(tree.data.dump(), before);
}

} // namespace
} // namespace tarvimedic
