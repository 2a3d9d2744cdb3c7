#include "tarvimedic/install/yaml/yamlreader.hpp"

#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/install/yaml/yamlscalars.hpp"
#include "tarvimedic/util/fileio.hpp"

#include <yaml-cpp/yaml.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

namespace tarvimedic {

// ---------------------------------------------------------------------------------------------
// Parsing

namespace {

constexpr std::string_view STANDARD_TAG = "tag:yaml.org,2002:";

// More values than any configuration file holds; a document past it expands aliases without
// end ("billion laughs") and is refused rather than filling the memory.
constexpr std::size_t MAX_VALUES = 100'000;

[[noreturn]] void fail() {
    throw YamlReaderError();
}

enum class TagClass { plain, nonSpecific, standard };

// The standard type named by a node's tag, or an error for a tag that names none.
std::pair<TagClass, std::string> classify(const YAML::Node& node) {
    const std::string& tag = node.Tag();
    if (tag.empty() || tag == "?") {
        return {TagClass::plain, {}};
    }
    if (tag == "!") {
        return {TagClass::nonSpecific, {}};
    }
    if (tag.starts_with(STANDARD_TAG)) {
        return {TagClass::standard, tag.substr(STANDARD_TAG.size())};
    }
    fail();
}

class Converter {
public:
    YamlValue convert(const YAML::Node& node) {
        if (++_count > MAX_VALUES) {
            fail();
        }
        for (const YAML::Node& open : _path) {
            if (open.is(node)) {
                fail(); // a value that contains itself through an alias
            }
        }
        _path.push_back(node);
        YamlValue value = _convert(node);
        _path.pop_back();
        return value;
    }

private:
    YamlValue _convert(const YAML::Node& node) {
        const auto [tagClass, type] = classify(node);
        switch (node.Type()) {
        case YAML::NodeType::Null:
            if (tagClass == TagClass::standard) {
                return makeTypedScalar(type, "");
            }
            return YamlValue::makeNull();
        case YAML::NodeType::Scalar:
            if (tagClass == TagClass::plain) {
                return makeTypedScalar(resolvePlainScalar(node.Scalar()), node.Scalar());
            }
            if (tagClass == TagClass::nonSpecific) {
                return makeTypedScalar("str", node.Scalar());
            }
            return makeTypedScalar(type, node.Scalar());
        case YAML::NodeType::Sequence:
            if (tagClass == TagClass::standard && type == "omap") {
                return _pairs(node);
            }
            if (tagClass == TagClass::standard && type == "pairs") {
                return _pairs(node);
            }
            if (tagClass == TagClass::standard && type != "seq") {
                fail();
            }
            return _sequence(node);
        case YAML::NodeType::Map:
            if (tagClass == TagClass::standard && type == "set") {
                YamlValue set = _mapping(node);
                set.kind = YamlValue::Kind::set;
                for (YamlValue::Member& member : set.members) {
                    set.items.push_back(std::move(member.first));
                }
                set.members.clear();
                return set;
            }
            if (tagClass == TagClass::standard && type != "map") {
                fail();
            }
            return _mapping(node);
        default:
            fail();
        }
    }

    YamlValue _sequence(const YAML::Node& node) {
        YamlValue seq;
        seq.kind = YamlValue::Kind::sequence;
        for (const YAML::Node& item : node) {
            seq.items.push_back(convert(item));
        }
        return seq;
    }

    // An ordered map or a list of pairs: a list of one-member mappings, kept as a list of
    // two-element lists.
    YamlValue _pairs(const YAML::Node& node) {
        YamlValue seq;
        seq.kind = YamlValue::Kind::sequence;
        for (const YAML::Node& item : node) {
            if (!item.IsMap() || item.size() != 1) {
                fail();
            }
            const auto member = item.begin();
            YamlValue pair;
            pair.kind = YamlValue::Kind::sequence;
            pair.items.push_back(convert(member->first));
            pair.items.push_back(convert(member->second));
            seq.items.push_back(std::move(pair));
        }
        return seq;
    }

    static bool isMergeKey(const YAML::Node& key) {
        const auto [tagClass, type] = classify(key);
        if (tagClass == TagClass::standard) {
            return type == "merge";
        }
        return tagClass == TagClass::plain && key.IsScalar() && key.Scalar() == "<<";
    }

    // The key-value pairs of a mapping with its merge keys ("<<") expanded: the merged pairs
    // come first, so that the mapping's own keys take precedence over them.
    std::vector<std::pair<YAML::Node, YAML::Node>> _flatten(const YAML::Node& node) {
        std::vector<std::pair<YAML::Node, YAML::Node>> own;
        std::vector<std::pair<YAML::Node, YAML::Node>> merged;
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (!isMergeKey(it->first)) {
                own.emplace_back(it->first, it->second);
                continue;
            }
            // A copy: the iterator hands out its pair through a temporary.
            const YAML::Node source = it->second;
            if (source.IsMap()) {
                for (auto& pair : _flatten(source)) {
                    merged.push_back(std::move(pair));
                }
            } else if (source.IsSequence()) {
                // Earlier mappings of the list win, so the later ones are merged first.
                std::vector<std::vector<std::pair<YAML::Node, YAML::Node>>> parts;
                for (const YAML::Node& part : source) {
                    if (!part.IsMap()) {
                        fail();
                    }
                    parts.push_back(_flatten(part));
                }
                for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
                    merged.insert(merged.end(), part->begin(), part->end());
                }
            } else {
                fail();
            }
        }
        merged.insert(merged.end(), own.begin(), own.end());
        return merged;
    }

    YamlValue _mapping(const YAML::Node& node) {
        YamlValue map;
        map.kind = YamlValue::Kind::mapping;
        for (const auto& [keyNode, valueNode] : _flatten(node)) {
            YamlValue key = _key(keyNode);
            map.set(std::move(key), convert(valueNode));
        }
        return map;
    }

    YamlValue _key(const YAML::Node& node) {
        // "=" is text when it is a key.
        const auto [tagClass, type] = classify(node);
        if (tagClass == TagClass::plain && node.IsScalar() && node.Scalar() == "=") {
            return YamlValue::makeScalar(YamlValue::Kind::text, "=");
        }
        YamlValue key = convert(node);
        using Kind = YamlValue::Kind;
        if (key.kind == Kind::sequence || key.kind == Kind::mapping || key.kind == Kind::set) {
            fail(); // not a value a dictionary can be keyed by
        }
        return key;
    }

    std::vector<YAML::Node> _path;
    std::size_t _count = 0;
};

} // namespace

YamlValue parseYaml(std::string_view text) {
    checkYamlText(text);
    std::vector<YAML::Node> documents;
    try {
        documents = YAML::LoadAll(std::string(text));
    } catch (const YAML::Exception&) {
        fail();
    }
    if (documents.size() > 1) {
        fail();
    }
    if (documents.empty()) {
        return YamlValue::makeNull();
    }
    try {
        return Converter().convert(documents.front());
    } catch (const YAML::Exception&) {
        fail();
    }
}

// ---------------------------------------------------------------------------------------------
// Reader

YamlReader::YamlReader(std::optional<std::string> pathToYamlFile)
    : ymlFilePath(std::move(pathToYamlFile)) {}

YamlReader::~YamlReader() = default;

YamlReader::Scope YamlReader::open() {
    enterScope();
    return Scope(*this);
}

void YamlReader::enterScope() {
    if (!ymlFilePath || ymlFilePath->empty()) {
        throw YamlReaderError("Object must have ymlFilePath specified first!");
    }
    const std::string& path = *ymlFilePath;
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        throw std::filesystem::filesystem_error("cannot open", path,
                                                std::error_code(errno, std::generic_category()));
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        throw std::filesystem::filesystem_error("cannot open", path,
                                                std::error_code(errno, std::generic_category()));
    }
    if (S_ISDIR(st.st_mode)) {
        throw std::filesystem::filesystem_error("cannot open", path,
                                                std::make_error_code(std::errc::is_a_directory));
    }
    _file = std::move(file);
}

void YamlReader::leaveScope() noexcept {
    ymlFilePath.reset();
    _file.reset();
}

YamlValue YamlReader::toDict() {
    if (!_file) {
        throw YamlReaderError();
    }
    std::string text;
    if (const std::error_code error = readToEnd(_file.get(), text)) {
        throw std::filesystem::filesystem_error("cannot read", ymlFilePath.value_or(""), error);
    }
    return parseYaml(text);
}

} // namespace tarvimedic
