// The reader of outside JSON documents (engine answers, the docker client's files) on any text:
// within the nesting limit it reads exactly what nlohmann's own parser reads, and beyond it, it
// gives no document, never a crash or a deep recursion.

#include "fuzzsupport.hpp"

#include "tarvimedic/util/jsonparse.hpp"

#include <cstddef>
#include <vector>

namespace {

constexpr std::size_t maxNesting = 16;

// The deepest nesting of arrays and objects in `value`, found without recursion.
std::size_t nestingOf(const tarvimedic::Json& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const tarvimedic::Json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) {
            continue;
        }
        deepest = std::max(deepest, depth + 1);
        for (const auto& child : *node) {
            pending.emplace_back(&child, depth + 1);
        }
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tarvimedic::fuzz::check;
    const std::string_view text = tarvimedic::fuzz::asText(data, size);
    const tarvimedic::ParsedJson parsed = tarvimedic::parseJsonDocument(text, maxNesting);
    const tarvimedic::Json plain = tarvimedic::Json::parse(text, nullptr, false);
    if (parsed.document) {
        check(!parsed.tooDeep, "a document within the limit is not too deep");
        check(nestingOf(*parsed.document) <= maxNesting, "the document keeps to the limit");
        check(*parsed.document == plain, "the document is the one nlohmann reads");
    } else if (!parsed.tooDeep) {
        check(plain.is_discarded(), "a text refused within the limit is no JSON document");
    } else {
        check(plain.is_discarded() || nestingOf(plain) > maxNesting,
              "a text refused as too deep nests deeper than the limit");
    }
    return 0;
}
