/*
 * Checks the XML masker in two ways. First, a fixture file is masked and Python's XML parser reads
 * both the original and the masked text; their per-element printouts must match line for line
 * except where masking changed a value. Second, a table of small inputs is masked and each result
 * is compared byte for byte. Letting Python parse the masked text means output that no longer
 * parses shows up as a nonzero exit code.
 */
#include "tarvimedic/util/secrets/xmlmasker.hpp"

#include "support/maskedfixture.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvimedic::secrets {
namespace {

// Python's own XML parser reads `text` and prints every element's tag, attributes and text.
test::ProcessResult readWithPython(const std::string& text) {
    test::ProcessOptions options;
    // Each element prints as one line in document order, so equal line counts mean the same
    // element structure. Text is stripped, so whitespace around a value is not compared.
    options.argv = {"python3", "-c",
                    "import sys, xml.etree.ElementTree as ET\n"
                    "for e in ET.fromstring(sys.stdin.buffer.read()).iter():\n"
                    "    print(e.tag, sorted(e.attrib.items()), repr((e.text or '').strip()))\n"};
    options.stdinText = text;
    return test::runProcess(options);
}

TEST(XmlMaskerTest, FixtureKeepsEverythingButItsSecretsAndStillParses) {
    const std::string masked = test::expectMaskedFixture("app.config");
    const test::ProcessResult before =
        readWithPython(test::readFile(test::secretsFixturePath("app.config")));
    const test::ProcessResult after = readWithPython(masked);
    ASSERT_EQ(after.exitCode, 0) << after.err;
    ASSERT_EQ(before.exitCode, 0) << before.err;
    const auto beforeLines = splitLines(before.out);
    const auto afterLines = splitLines(after.out);
    // Equal counts are required before the loop, so each index pairs the same element in both
    // printouts.
    ASSERT_EQ(afterLines.size(), beforeLines.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < beforeLines.size(); ++i) {
        changed += afterLines[i] != beforeLines[i] ? 1 : 0;
        EXPECT_EQ(afterLines[i].find(test::FIXTURE_SECRET), std::string_view::npos);
    }
    // Each differing line is one element whose text or attributes were masked; the fixture yields
    // exactly ten, so masking too much or too little both fail.
    EXPECT_EQ(changed, 10U) << after.out;
    // An element beside the secret ones keeps its attributes unchanged after masking.
    EXPECT_NE(after.out.find("add [('key', 'Smtp.Host'), ('value', 'mail.internal')]"),
              std::string::npos)
        << after.out;
}

TEST(XmlMaskerTest, FormsOfXml) {
    // The inputs cover secret element names, prefixed names, an attribute value spanning lines
    // (only its first line becomes the mask), self-closing and empty elements (which stay),
    // secrets inside comments, a '>' inside an attribute value, a value made secret by a sibling
    // name element, and a name that only contains a secret word.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<a><pwd>S</pwd><n>1</n></a>", "<a><pwd>********</pwd><n>1</n></a>"},
        {"<x:Password xmlns:x=\"u\">S</x:Password>",
         "<x:Password xmlns:x=\"u\">********</x:Password>"},
        {"<add key='db.password'\n     value='S1\nS2'/>\n<b/>\n",
         "<add key='db.password'\n     value='********\n'/>\n<b/>\n"},
        {"<token/><n>a</n>", "<token/><n>a</n>"},
        {"<!-- password=S --><a>t</a>", "<!-- password=******** --><a>t</a>"},
        {"<!--\n secret: S\n-->\n<a/>\n", "<!--\n secret: ********\n-->\n<a/>\n"},
        {"<a x=\"1>2\" secret=\"S\">t</a>", "<a x=\"1>2\" secret=\"********\">t</a>"},
        {"<p><name>api.key</name><description>d</description><value>S</value></p>",
         "<p><name>api.key</name><description>d</description><value>********</value></p>"},
        {"<entry key=\"keyCount\">3</entry>", "<entry key=\"keyCount\">3</entry>"},
        {"<password></password>", "<password></password>"},
    };
    for (const auto& [text, masked] : cases) {
        // SCOPED_TRACE prints the input on failure, so a failing row can be identified.
        SCOPED_TRACE(text);
        EXPECT_EQ(test::maskText(text, "f.xml"), masked);
    }
}

} // namespace
} // namespace tarvimedic::secrets
