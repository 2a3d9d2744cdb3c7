// The YAML reader against Python's yaml.safe_load, the loader whose typing it follows: over the
// seed corpus of the reader's fuzzer (and any further folders named in
// TARVIMEDIC_YAML_DIFFERENTIAL_DIRS, separated by ':', such as build/fuzz/corpus/yamlreader_fuzz
// after a fuzz run), both give the same value or both refuse, except for the differences listed
// and justified in the table below.

#include "support/process.hpp"
#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/install/yaml/yamlreader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace tarvimedic::test {
namespace {

// Writes each byte as two lowercase hex digits, high half first, so the byte 0x41 becomes "41".
// Text and binary values then hold no tab or line break that would split a field or a line of the
// notation.
std::string hexed(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

// A value in the notation that safe_load.py prints.
std::string notation(const YamlValue& v) {
    using Kind = YamlValue::Kind;
    // Puts a comma between parts and none before the first, so an empty list of parts gives "" and
    // the notation of an empty sequence is "[]".
    const auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts) {
            text += (text.empty() ? "" : ",") + part;
        }
        return text;
    };
    // The sequence, set and mapping cases all fill this one vector. Each of those cases returns
    // before any other case could see it.
    std::vector<std::string> parts;
    switch (v.kind) {
    case Kind::null:
        return "~";
    case Kind::boolean:
        return v.boolean ? "T" : "F";
    case Kind::integer:
        return "i" + v.text;
    case Kind::floating:
        return "f" + v.text;
    case Kind::text:
        return "s" + hexed(v.text);
    case Kind::date:
        return "d" + v.text;
    case Kind::timestamp:
        return "t" + v.text;
    case Kind::binary:
        return "b" + hexed(v.text);
    case Kind::sequence:
        // A sequence keeps its items in their stored order, so "[1, 2]" and "[2, 1]" give
        // different notations.
        std::transform(v.items.begin(), v.items.end(), std::back_inserter(parts), notation);
        return "[" + joined(parts) + "]";
    case Kind::set:
        std::transform(v.items.begin(), v.items.end(), std::back_inserter(parts), notation);
        // Sorting the item notations makes a set compare equal whatever order its items are stored
        // in.
        std::sort(parts.begin(), parts.end());
        return "{" + joined(parts) + "}";
    case Kind::mapping:
        // Each member is written as key:value, in the order the members are stored.
        for (const auto& [key, value] : v.members) {
            parts.push_back(notation(key) + ":" + notation(value));
        }
        return "(" + joined(parts) + ")";
    }
    // Reached only if the kind holds a value that no case above names.
    return "?";
}

// One input as both sides saw it. Only the fields that differ decide whether the input passes,
// counts as a listed difference or fails.
struct Outcome {
    std::string ours;          // the notation, or "error"
    std::string python;        // yaml.safe_load: the notation, "error", "cycle" or "timeout"
    std::string pythonLibyaml; // the same loader on libyaml's parser (yaml.CSafeLoader)
    std::string detail;        // our refusal's detail
};

// A difference that remains, and why it is right.
struct KnownDifference {
    std::string justification;
    std::function<bool(const Outcome&)> applies;
};

// The table is built once. The test consults it only when our notation differs from Python's, and
// the first entry whose predicate holds takes the input, so an input matching two entries counts
// under the earlier one.
const std::vector<KnownDifference>& knownDifferences() {
    static const std::vector<KnownDifference> table = {
        {"A value that contains itself through an alias (\"&a [*a]\", \"&a {<<: *a}\"): Python "
         "builds a recursive object (or, for a merge, silently drops the merge); a value here is "
         "a tree, and a configuration never means either, so it is refused.",
         [](const Outcome& o) {
             // Matches only our refusals whose detail names an alias inside the node it refers to.
             // A Python answer of any kind is accepted for such an input.
             return o.ours == "error" &&
                    o.detail.find("refers to a node that contains it") != std::string::npos;
         }},
        {"Integers of more than 4300 decimal digits: Python refuses them in decimal and builds "
         "them from other bases; they are refused here in every base, so that no number costs "
         "more than linear time.",
         [](const Outcome& o) {
             return o.ours == "error" && o.detail.find("decimal digits") != std::string::npos;
         }},
        {"Nesting deeper than 1000 levels: refused here, while Python's recursion limit refuses "
         "it from a few hundred levels on; between the two, Python refuses and we read.",
         [](const Outcome& o) {
             // Covers both directions: our own nesting refusal, or a Python refusal where our
             // answer holds twenty "[" in a row, which is a deeply nested sequence that we read.
             return (o.ours == "error" && o.detail.find("nesting deeper") != std::string::npos) ||
                    (o.python == "error" &&
                     o.ours.find("[[[[[[[[[[[[[[[[[[[[") != std::string::npos);
         }},
        {"Expansion past 100,000 values (aliases and merge keys expanded): refused here; "
         "Python shares the aliased objects, so it may still load (slowly) or time out.",
         [](const Outcome& o) {
             // Matches on the detail of our expansion refusal alone, whatever Python printed, a
             // value or "timeout".
             return o.ours == "error" &&
                    o.detail.find("more than 100000 values") != std::string::npos;
         }},
        {"Text that libyaml's parser reads differently from PyYAML's pure-Python parser, almost "
         "always tabs used as white space (\"a:\\t1\", a tab inside a plain scalar or after "
         "an indicator), which the Python scanner refuses and libyaml reads as YAML allows: "
         "PyYAML's own loader on libyaml (yaml.CSafeLoader, the same constructor and typing) "
         "gives exactly our answer, so the difference is the parser's, not the typing's.",
         [](const Outcome& o) { return o.ours == o.pythonLibyaml; }},
        {"Python took longer than two seconds: nothing to compare.",
         [](const Outcome& o) { return o.python == "timeout"; }},
    };
    return table;
}

// Read in binary mode so that carriage returns and other bytes reach the reader exactly as they
// are stored in the file.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fuzzer's seed folder always comes first. Empty names in the variable are skipped, so "a::b:"
// adds just a and b. A folder that does not exist makes directory_iterator throw, which fails the
// test.
std::vector<std::string> inputFiles() {
    std::vector<std::string> folders = {std::string(TARVIMEDIC_SOURCE_DIR) +
                                        "/tests/fuzz/corpus/yamlreader"};
    if (const char* more = std::getenv("TARVIMEDIC_YAML_DIFFERENTIAL_DIRS")) {
        std::stringstream list(more);
        for (std::string folder; std::getline(list, folder, ':');) {
            if (!folder.empty()) {
                folders.push_back(folder);
            }
        }
    }
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path().string());
            }
        }
    }
    // Sorting gives a fixed order. Line i of the Python output is later paired with files[i], so
    // the order sent and the order read must be the same.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(YamlDifferential, SameValueAsPythonsSafeLoadOrAListedDifference) {
    const std::vector<std::string> files = inputFiles();
    ASSERT_FALSE(files.empty());

    // One Python process for all files, in batches to keep the command line short.
    std::vector<std::string> python;
    // With 1,234 files there are three runs: files 0 to 499, 500 to 999, and 1000 to 1233.
    constexpr std::size_t BATCH = 500;
    for (std::size_t from = 0; from < files.size(); from += BATCH) {
        ProcessOptions options;
        options.argv = {"python3",
                        std::string(TARVIMEDIC_SOURCE_DIR) + "/tests/install/yaml/safe_load.py"};
        // The casts to long give the iterator arithmetic a signed offset. The end is clamped by
        // std::min so the last batch stops at files.size().
        options.argv.insert(options.argv.end(), files.begin() + static_cast<long>(from),
                            files.begin() +
                                static_cast<long>(std::min(files.size(), from + BATCH)));
        const ProcessResult result = runProcess(options);
        // A nonzero exit stops the test at once and shows the script's standard error.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::stringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) {
            python.push_back(line);
        }
    }
    // The script must print exactly one line per file. Otherwise the pairing by index would
    // compare the wrong inputs.
    ASSERT_EQ(python.size(), files.size());
    // Returns the nth tab-separated field, counting from zero, by reading n+1 fields in turn.
    // Field 0 is safe_load's answer and field 1 is the libyaml loader's.
    const auto field = [](const std::string& line, int n) {
        std::stringstream fields(line);
        std::string value;
        for (int i = 0; i <= n; ++i) {
            std::getline(fields, value, '\t');
        }
        return value;
    };

    std::size_t same = 0;
    std::size_t bothRefuse = 0;
    std::vector<std::size_t> listed(knownDifferences().size(), 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        Outcome outcome;
        outcome.python = field(python[i], 0);
        outcome.pythonLibyaml = field(python[i], 1);
        try {
            // Any YamlReaderError becomes "error" with its detail kept, which is the only thing
            // the known differences can match our refusals on.
            outcome.ours = notation(parseYaml(readBytes(files[i])));
        } catch (const YamlReaderError& e) {
            outcome.ours = "error";
            outcome.detail = e.detail;
        }
        if (outcome.ours == outcome.python) {
            // Equal notations pass. Two refusals count apart from two equal values, because both
            // sides write "error".
            ++(outcome.ours == "error" ? bothRefuse : same);
            continue;
        }
        const auto& table = knownDifferences();
        // find_if stops at the first entry that applies. That is why an input is counted under one
        // justification only.
        const auto known = std::find_if(table.begin(), table.end(), [&](const KnownDifference& d) {
            return d.applies(outcome);
        });
        if (known != table.end()) {
            ++listed[static_cast<std::size_t>(known - table.begin())];
            continue;
        }
        // ADD_FAILURE does not stop the loop, so every unexplained difference in the corpus is
        // reported in one run.
        ADD_FAILURE() << files[i] << "\n  ours:   " << outcome.ours << " " << outcome.detail
                      << "\n  python: " << outcome.python
                      << "\n  python on libyaml: " << outcome.pythonLibyaml;
    }
    std::cout << "compared " << files.size() << " inputs: " << same << " same value, " << bothRefuse
              << " refused by both\n";
    // Only justifications that some input needed are printed, each with how many inputs it
    // covered.
    for (std::size_t k = 0; k < listed.size(); ++k) {
        if (listed[k] != 0) {
            std::cout << "  " << listed[k] << " listed: " << knownDifferences()[k].justification
                      << "\n";
        }
    }
}

} // namespace
} // namespace tarvimedic::test
