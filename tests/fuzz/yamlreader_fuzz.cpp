// The YAML reader on any text: a value or a YamlReaderError, never a crash, a leak or a hang.
// The text is read both from a file, as the collectors read it, and from memory, and the two
// must agree; the log settings are then typed as the collector types them.

#include "fuzzsupport.hpp"

#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/install/tarvicollector.hpp"
#include "tarvimedic/install/yaml/yamlreader.hpp"

#include <memory>
#include <optional>
#include <string>

using tarvimedic::fuzz::check;

namespace {

// The number of values in `value` and its nesting depth, from an explicit stack.
std::pair<std::size_t, std::size_t> measure(const tarvimedic::YamlValue& root) {
    std::vector<std::pair<const tarvimedic::YamlValue*, std::size_t>> stack{{&root, 1}};
    std::size_t count = 0;
    std::size_t depth = 0;
    while (!stack.empty()) {
        const auto [value, level] = stack.back();
        stack.pop_back();
        ++count;
        depth = std::max(depth, level);
        for (const auto& item : value->items) {
            stack.emplace_back(&item, level + 1);
        }
        for (const auto& [key, member] : value->members) {
            stack.emplace_back(&key, level + 1);
            stack.emplace_back(&member, level + 1);
        }
    }
    return {count, depth};
}

// The value as text, NaN included (a NaN float is unequal to itself).
std::string canonical(const tarvimedic::YamlValue& value) {
    std::string text = std::to_string(static_cast<int>(value.kind)) + "(" + value.text;
    for (const auto& item : value.items) {
        text += "," + canonical(item);
    }
    for (const auto& [key, member] : value.members) {
        text += "," + canonical(key) + ":" + canonical(member);
    }
    return text + ")";
}

// Reaches the collector's typing of a log setting, as the tests' peer does.
class CollectorPeer : public tarvimedic::TarviCollector {
public:
    using TarviCollector::_extractFromYAML;
    using TarviCollector::TarviCollector;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tarvimedic::fuzz::ScratchFile scratch("tarvi-services-config.yml");
    const std::string_view text = tarvimedic::fuzz::asText(data, size);
    const std::string& path = scratch.write(text);

    std::optional<tarvimedic::YamlValue> fromMemory;
    try {
        fromMemory = tarvimedic::parseYaml(text);
    } catch (const tarvimedic::YamlReaderError& e) {
        check(std::string(e.what()) == "YML Reader error occurred!", "the reader's message");
        check(!e.detail.empty(), "a refusal says what was refused");
    }

    auto reader = std::make_shared<tarvimedic::YamlReader>(path);
    std::optional<tarvimedic::YamlValue> fromFile;
    try {
        auto scope = reader->open();
        fromFile = reader->toDict();
    } catch (const tarvimedic::YamlReaderError&) {
    }
    check(!reader->isOpen() && !reader->ymlFilePath, "the scope closes the file");
    check(fromMemory.has_value() == fromFile.has_value(), "file and memory agree on refusal");
    if (!fromMemory) {
        return 0;
    }
    check(canonical(*fromMemory) == canonical(*fromFile), "file and memory agree");
    const auto [count, depth] = measure(*fromMemory);
    check(count <= 2 * 100'000, "values stay within the cap");
    check(depth <= 1'001, "nesting stays within the cap");

    CollectorPeer collector("/nonexistent", nullptr, reader);
    for (const char* key : {"logging.directory", "logs.path"}) {
        try {
            const std::optional<std::string> setting = collector._extractFromYAML(path, key);
            const tarvimedic::YamlValue* value = fromMemory->find(key);
            check(value != nullptr || !setting, "a setting comes from the key");
        } catch (const tarvimedic::YamlReaderError&) {
            check(!fromMemory->isMapping(), "only a document without keys fails the lookup");
        }
    }
    return 0;
}
