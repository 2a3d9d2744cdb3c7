#include "tarvimedic/install/yaml/yamlreader.hpp"

#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/install/yaml/yamlscalars.hpp"
#include "tarvimedic/util/fileio.hpp"

#include <yaml.h>

#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <new>
#include <span>
#include <system_error>
#include <unordered_map>

namespace tarvimedic {

// ---------------------------------------------------------------------------------------------
// Parsing
//
// libyaml turns the text into a stream of events. The events are first composed into a graph
// of nodes, where an alias is one more reference to the node of its anchor; then the value is
// built from the graph. Both passes keep their own stacks, so that nesting depth costs heap
// rather than call stack, and the build counts every value it makes, aliases and merges
// expanded, so that a document that expands without end is refused at the cap instead of
// after it has been built.

namespace {

constexpr std::string_view STANDARD_TAG = "tag:yaml.org,2002:";

// More values than any configuration file holds. A document past it, counted with its aliases
// and merge keys expanded ("billion laughs"), is refused rather than filling the memory.
constexpr std::size_t MAX_VALUES = 100'000;

// Deeper nesting than any configuration file has; values are copied and destroyed
// recursively, so the depth of what is built stays bounded.
constexpr std::size_t MAX_DEPTH = 1'000;

// The longest plain scalar of digits and colons that is matched against the base 60 patterns;
// a base 60 integer this long has more digits than an integer may have (see yamlscalars).
constexpr std::size_t MAX_BASE60_TEXT = 8'600;

std::string at(const yaml_mark_t& mark) {
    return " at line " + std::to_string(mark.line + 1) + ", column " +
           std::to_string(mark.column + 1);
}

[[noreturn]] void refuse(const std::string& detail) {
    YamlReaderError error;
    error.detail = detail;
    throw error;
}

// The parser's own description of the text it refused: the problem, where it was found and
// what the parser was reading at the time.
std::string parserProblem(const yaml_parser_t& parser) {
    if (parser.error == YAML_MEMORY_ERROR) {
        throw std::bad_alloc();
    }
    std::string text = parser.problem != nullptr ? parser.problem : "the text cannot be parsed";
    if (parser.error == YAML_READER_ERROR) {
        text += " (byte " + std::to_string(parser.problem_offset) + ")";
    } else {
        text += at(parser.problem_mark);
    }
    if (parser.context != nullptr) {
        text += std::string(", ") + parser.context + at(parser.context_mark);
    }
    return text;
}

// One libyaml parser, reading UTF-8 only: the file is text in UTF-8, so a byte-order mark of
// another encoding is refused rather than taken as a switch of encoding.
class Parser {
public:
    Parser() {
        if (yaml_parser_initialize(&_parser) == 0) {
            throw std::bad_alloc();
        }
        yaml_parser_set_encoding(&_parser, YAML_UTF8_ENCODING);
    }
    ~Parser() { yaml_parser_delete(&_parser); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    yaml_parser_t* get() { return &_parser; }

private:
    yaml_parser_t _parser{};
};

// One event, released by its owner.
class Event {
public:
    Event() = default;
    ~Event() { yaml_event_delete(&event); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    yaml_event_t event{};
};

// A node of the document: a scalar, a sequence or a mapping, with the standard type that its
// tag names or its text resolves to ("str", "int", "seq", "map", "merge", ...), or the full
// tag when that is not a standard one.
struct Node {
    enum class Shape { scalar, sequence, mapping };
    Shape shape = Shape::scalar;
    std::string type;
    bool standard = true;
    std::string text;                  // a scalar's text
    std::vector<std::size_t> children; // a sequence's items; a mapping's keys and values in turn
    yaml_mark_t mark{};
    bool open = false; // a collection whose end has not been read yet
};

std::string tagText(const yaml_char_t* tag) {
    return tag == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(tag));
}

// The type of a node from its tag: a missing or non-specific ("!") tag takes the default of
// its shape, a standard tag its name; anything else stays a foreign tag.
void setType(Node& node, const std::string& tag, const std::string& defaultType) {
    if (tag.empty() || tag == "!") {
        node.type = defaultType;
    } else if (tag.starts_with(STANDARD_TAG)) {
        node.type = tag.substr(STANDARD_TAG.size());
    } else {
        node.type = tag;
        node.standard = false;
    }
}

// An open file as the parser's input, read piece by piece. A failure to read (Ctrl+C included)
// is kept here and raised in place of the parser's error, since nothing may unwind through the
// parser.
struct FileInput {
    int fd = -1;
    std::string path;
    std::exception_ptr failure;
};

int readFileInput(void* data, unsigned char* buffer, std::size_t size, std::size_t* sizeRead) {
    auto* input = static_cast<FileInput*>(data);
    try {
        std::size_t count = 0;
        if (const std::error_code error =
                readSome(input->fd, std::span(reinterpret_cast<char*>(buffer), size), count)) {
            input->failure = std::make_exception_ptr(
                std::filesystem::filesystem_error("cannot read", pathFromUtf8(input->path), error));
            return 0;
        }
        *sizeRead = count;
        return 1;
    } catch (...) {
        input->failure = std::current_exception();
        return 0;
    }
}

// The graph of nodes of the one document in the text.
class Composer {
public:
    Composer(yaml_parser_t* parser, const FileInput* input)
        : _parser(parser)
        , _input(input) {}

    // The nodes; the root is the first. Empty for an empty text.
    std::vector<Node> compose() {
        bool done = false;
        while (!done) {
            Event next;
            if (yaml_parser_parse(_parser, &next.event) == 0) {
                _failParsing();
            }
            done = _take(next.event);
        }
        return std::move(_nodes);
    }

private:
    [[noreturn]] void _failParsing() {
        if (_input != nullptr && _input->failure) {
            std::rethrow_exception(_input->failure);
        }
        refuse(parserProblem(*_parser));
    }

    // Takes one event; true at the end of the stream.
    bool _take(const yaml_event_t& event) {
        switch (event.type) {
        case YAML_STREAM_START_EVENT:
        case YAML_DOCUMENT_END_EVENT:
            return false;
        case YAML_STREAM_END_EVENT:
            return true;
        case YAML_DOCUMENT_START_EVENT:
            if (++_documents > 1) {
                refuse("a second document" + at(event.start_mark) +
                       "; the file holds one document");
            }
            return false;
        case YAML_ALIAS_EVENT:
            _alias(event);
            return false;
        case YAML_SCALAR_EVENT:
            _scalar(event);
            return false;
        case YAML_SEQUENCE_START_EVENT:
            _collection(event, Node::Shape::sequence, event.data.sequence_start.anchor,
                        event.data.sequence_start.tag, "seq");
            return false;
        case YAML_MAPPING_START_EVENT:
            _collection(event, Node::Shape::mapping, event.data.mapping_start.anchor,
                        event.data.mapping_start.tag, "map");
            return false;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
            _nodes[_open.back()].open = false;
            _open.pop_back();
            return false;
        case YAML_NO_EVENT:
            break;
        }
        refuse("an unexpected parser event" + at(event.start_mark));
    }

    void _alias(const yaml_event_t& event) {
        const std::string anchor = tagText(event.data.alias.anchor);
        const auto found = _anchors.find(anchor);
        if (found == _anchors.end()) {
            refuse("the alias *" + anchor + at(event.start_mark) + " names no anchor before it");
        }
        if (_nodes[found->second].open) {
            refuse("the alias *" + anchor + at(event.start_mark) +
                   " refers to a node that contains it");
        }
        _attach(found->second, event.start_mark);
    }

    void _scalar(const yaml_event_t& event) {
        Node node;
        node.mark = event.start_mark;
        node.text.assign(reinterpret_cast<const char*>(event.data.scalar.value),
                         event.data.scalar.length);
        const std::string tag = tagText(event.data.scalar.tag);
        // A plain scalar without a tag, or any scalar with the non-specific tag "!", takes the
        // type its text resolves to; a quoted or block scalar without a tag is text. libyaml
        // does not mark the empty scalar of a lone "!" as plain; it resolves all the same
        // (to null), as in a YAML 1.1 safe loader.
        const bool resolve = tag == "!" || (tag.empty() && event.data.scalar.plain_implicit != 0);
        setType(node, tag, resolve ? _resolve(node) : "str");
        _add(std::move(node), event.data.scalar.anchor);
    }

    // The type a plain scalar's text resolves to. The base 60 patterns repeat a group for each
    // ":NN" part, which costs the pattern matcher far more than linear time and memory on a
    // text of many thousand parts; such a number would be refused for its size anyway, so a
    // long text of nothing but digits, signs, points and colons is refused before matching.
    // Should a pattern still run out of its matching limits, the text is refused as well.
    static std::string _resolve(const Node& node) {
        const std::string& text = node.text;
        if (text.size() > MAX_BASE60_TEXT && text.find(':') != std::string::npos &&
            text.find_first_not_of("+-0123456789_:.") == std::string::npos) {
            refuse("a base 60 number of more than " + std::to_string(MAX_BASE60_TEXT) +
                   " characters" + at(node.mark));
        }
        try {
            return resolvePlainScalar(node.text);
        } catch (const YamlReaderError&) {
            throw;
        } catch (const std::runtime_error& e) {
            refuse("the type of the plain scalar" + at(node.mark) +
                   " cannot be resolved: " + e.what());
        }
    }

    void _collection(const yaml_event_t& event, Node::Shape shape, const yaml_char_t* anchor,
                     const yaml_char_t* tag, const std::string& defaultType) {
        if (_open.size() >= MAX_DEPTH) {
            refuse("nesting deeper than " + std::to_string(MAX_DEPTH) + " levels" +
                   at(event.start_mark));
        }
        Node node;
        node.shape = shape;
        node.mark = event.start_mark;
        node.open = true;
        setType(node, tagText(tag), defaultType);
        _open.push_back(_add(std::move(node), anchor));
    }

    std::size_t _add(Node node, const yaml_char_t* anchor) {
        const yaml_mark_t mark = node.mark;
        const std::size_t index = _nodes.size();
        _nodes.push_back(std::move(node));
        if (anchor != nullptr) {
            // An anchor names one node; a loader refuses a second node of the same name.
            const std::string name = tagText(anchor);
            if (!_anchors.emplace(name, index).second) {
                refuse("the anchor &" + name + at(mark) + " is defined a second time");
            }
        }
        _attach(index, mark);
        return index;
    }

    void _attach(std::size_t index, const yaml_mark_t& mark) {
        if (++_references > MAX_VALUES) {
            refuse("more than " + std::to_string(MAX_VALUES) + " values" + at(mark));
        }
        if (!_open.empty()) {
            _nodes[_open.back()].children.push_back(index);
        }
    }

    yaml_parser_t* _parser;
    const FileInput* _input;
    std::vector<Node> _nodes;
    std::vector<std::size_t> _open;
    std::unordered_map<std::string, std::size_t> _anchors;
    std::size_t _documents = 0;
    std::size_t _references = 0;
};

bool isCollection(const YamlValue& value) {
    using Kind = YamlValue::Kind;
    return value.kind == Kind::sequence || value.kind == Kind::mapping || value.kind == Kind::set;
}

// The identity of a mapping key: keys with the same identity are the same key. Numbers are
// keyed by value, so that 1, 1.0 and true are one key, as YamlValue::sameKey says; NaN equals
// nothing and has none.
std::optional<std::string> keyIdentity(const YamlValue& key) {
    using Kind = YamlValue::Kind;
    switch (key.kind) {
    case Kind::boolean:
        return key.boolean ? "n1" : "n0";
    case Kind::integer:
        return "n" + key.text;
    case Kind::floating: {
        if (std::isnan(key.number)) {
            return std::nullopt;
        }
        std::array<char, 400> buffer{};
        const bool integral = std::isfinite(key.number) && std::trunc(key.number) == key.number;
        const auto written =
            integral
                ? std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                key.number == 0 ? 0.0 : key.number, std::chars_format::fixed, 0)
                : std::to_chars(buffer.data(), buffer.data() + buffer.size(), key.number);
        return (integral ? "n" : "f") + std::string(buffer.data(), written.ptr);
    }
    default:
        return std::to_string(static_cast<int>(key.kind)) + ":" + key.text;
    }
}

// Builds the value of the graph's root, one node at a time from an explicit stack.
class Builder {
public:
    explicit Builder(const std::vector<Node>& nodes)
        : _nodes(nodes) {}

    YamlValue build() {
        if (_nodes.empty()) {
            return YamlValue::makeNull();
        }
        std::optional<YamlValue> result = _begin(0);
        while (!_stack.empty()) {
            Frame& frame = _stack.back();
            const std::optional<std::size_t> child = _nextChild(frame);
            if (!child) {
                YamlValue done = _finish(frame);
                _stack.pop_back();
                if (_stack.empty()) {
                    result = std::move(done);
                } else {
                    _deliver(std::move(done));
                }
                continue;
            }
            if (_stack.size() >= MAX_DEPTH) {
                refuse("nesting deeper than " + std::to_string(MAX_DEPTH) +
                       " levels once aliases are expanded" + at(_nodes[*child].mark));
            }
            std::optional<YamlValue> value = _isKeyTurn(frame) ? _beginKey(*child) : _begin(*child);
            if (value) {
                _deliver(std::move(*value));
            }
        }
        return std::move(*result);
    }

private:
    // A collection being built. Mappings and sets go through their pairs (merge keys
    // expanded), ordered maps and lists of pairs through the pair of each item, sequences
    // through their items.
    struct Frame {
        std::size_t node = 0;
        YamlValue value;
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        std::size_t next = 0;
        bool keyDone = false; // the key of pairs[next] is built and held in `key`
        YamlValue key;
        std::unordered_map<std::string, std::size_t> index; // key identity -> member
    };

    void _count(std::size_t n, const yaml_mark_t& mark) {
        _values += n;
        if (_values > MAX_VALUES) {
            refuse("more than " + std::to_string(MAX_VALUES) +
                   " values once aliases and merge keys are expanded" + at(mark));
        }
    }

    [[noreturn]] static void _refuseType(const Node& node) {
        refuse("no value of type \"" + node.type + "\" can be built from this node" +
               at(node.mark));
    }

    // A scalar's value, or nothing when the node is a collection whose frame was pushed.
    std::optional<YamlValue> _begin(std::size_t index) {
        const Node& node = _nodes[index];
        _count(1, node.mark);
        if (!node.standard) {
            refuse("the tag \"" + node.type + "\"" + at(node.mark) + " names no standard type");
        }
        switch (node.shape) {
        case Node::Shape::scalar:
            return _scalar(node);
        case Node::Shape::sequence:
            if (node.type == "seq") {
                _push(index, YamlValue::Kind::sequence);
            } else if (node.type == "omap" || node.type == "pairs") {
                _push(index, YamlValue::Kind::sequence).pairs = _itemPairs(node);
            } else {
                _refuseType(node);
            }
            return std::nullopt;
        case Node::Shape::mapping:
            if (node.type == "map") {
                _push(index, YamlValue::Kind::mapping).pairs = _flatten(index);
            } else if (node.type == "set") {
                _push(index, YamlValue::Kind::set).pairs = _flatten(index);
            } else {
                _refuseType(node);
            }
            return std::nullopt;
        }
        _refuseType(node);
    }

    static YamlValue _scalar(const Node& node) {
        try {
            return makeTypedScalar(node.type, node.text);
        } catch (const YamlReaderError& e) {
            if (!e.detail.empty()) {
                refuse(e.detail + at(node.mark));
            }
            _refuseType(node);
        }
    }

    // A key of a mapping: as other values, except that "=" (the type "value") is text there.
    std::optional<YamlValue> _beginKey(std::size_t index) {
        const Node& node = _nodes[index];
        if (node.type == "value" && node.standard && node.shape == Node::Shape::scalar) {
            _count(1, node.mark);
            return YamlValue::makeScalar(YamlValue::Kind::text, node.text);
        }
        return _begin(index);
    }

    Frame& _push(std::size_t index, YamlValue::Kind kind) {
        Frame& frame = _stack.emplace_back();
        frame.node = index;
        frame.value.kind = kind;
        return frame;
    }

    bool _isKeyTurn(const Frame& frame) const {
        const Node& node = _nodes[frame.node];
        return node.shape == Node::Shape::mapping && !frame.keyDone;
    }

    std::optional<std::size_t> _nextChild(Frame& frame) const {
        const Node& node = _nodes[frame.node];
        if (node.shape == Node::Shape::sequence && node.type == "seq") {
            if (frame.next < node.children.size()) {
                return node.children[frame.next++];
            }
            return std::nullopt;
        }
        if (frame.next >= frame.pairs.size()) {
            return std::nullopt;
        }
        const auto& [key, value] = frame.pairs[frame.next];
        return frame.keyDone ? value : key;
    }

    void _deliver(YamlValue value) {
        Frame& frame = _stack.back();
        const Node& node = _nodes[frame.node];
        if (node.shape == Node::Shape::sequence && node.type == "seq") {
            frame.value.items.push_back(std::move(value));
            return;
        }
        if (!frame.keyDone) {
            if (node.shape == Node::Shape::mapping && isCollection(value)) {
                refuse("a list or mapping as a key" +
                       at(_nodes[frame.pairs[frame.next].first].mark) + "; keys are single values");
            }
            frame.key = std::move(value);
            frame.keyDone = true;
            return;
        }
        frame.keyDone = false;
        ++frame.next;
        if (node.shape == Node::Shape::sequence) {
            // An item of an ordered map or a list of pairs: a list of its key and value.
            YamlValue pair;
            pair.kind = YamlValue::Kind::sequence;
            pair.items.push_back(std::move(frame.key));
            pair.items.push_back(std::move(value));
            frame.value.items.push_back(std::move(pair));
            return;
        }
        _set(frame, std::move(frame.key), std::move(value));
    }

    // Sets a member the way the loader's dictionaries do: a key already present keeps its
    // place and takes the new value. The index keeps this linear in the number of members.
    static void _set(Frame& frame, YamlValue key, YamlValue value) {
        std::vector<YamlValue::Member>& members = frame.value.members;
        const std::optional<std::string> identity = keyIdentity(key);
        if (identity) {
            const auto [found, added] = frame.index.emplace(*identity, members.size());
            if (!added) {
                members[found->second].second = std::move(value);
                return;
            }
        }
        members.emplace_back(std::move(key), std::move(value));
    }

    static YamlValue _finish(Frame& frame) {
        if (frame.value.kind == YamlValue::Kind::set) {
            for (YamlValue::Member& member : frame.value.members) {
                frame.value.items.push_back(std::move(member.first));
            }
            frame.value.members.clear();
        }
        return std::move(frame.value);
    }

    // The pairs of an ordered map or a list of pairs: each item a mapping of one pair.
    std::vector<std::pair<std::size_t, std::size_t>> _itemPairs(const Node& node) const {
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        for (const std::size_t item : node.children) {
            const Node& entry = _nodes[item];
            if (entry.shape != Node::Shape::mapping || entry.children.size() != 2) {
                refuse("an item of an ordered map" + at(entry.mark) +
                       " is not a mapping of one pair");
            }
            pairs.emplace_back(entry.children[0], entry.children[1]);
        }
        return pairs;
    }

    bool _isMergeKey(std::size_t index) const {
        return _nodes[index].standard && _nodes[index].type == "merge";
    }

    // The key-value pairs of a mapping with its merge keys ("<<") expanded, as a YAML 1.1
    // loader orders them: the merged pairs come first, in the order of the merge keys, and
    // of a list of mappings the later ones first; the mapping's own pairs come last, so that
    // they take precedence. Mappings merged into merged mappings are expanded from a stack,
    // and every pair and mapping merged counts as a value.
    std::vector<std::pair<std::size_t, std::size_t>> _flatten(std::size_t root) {
        struct Task {
            std::size_t node;
            bool ownPairs; // emit the node's own pairs, its merges having been expanded
        };
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        std::vector<Task> tasks{{root, false}};
        while (!tasks.empty()) {
            const Task task = tasks.back();
            tasks.pop_back();
            const Node& node = _nodes[task.node];
            if (task.ownPairs) {
                for (std::size_t i = 0; i + 1 < node.children.size(); i += 2) {
                    if (!_isMergeKey(node.children[i])) {
                        if (task.node != root) {
                            _count(1, _nodes[node.children[i]].mark);
                        }
                        pairs.emplace_back(node.children[i], node.children[i + 1]);
                    }
                }
                continue;
            }
            if (task.node != root) {
                _count(1, node.mark);
            }
            tasks.push_back({task.node, true});
            // Pushed in reverse, so that the first merge key is expanded first.
            for (std::size_t i = node.children.size(); i >= 2; i -= 2) {
                if (!_isMergeKey(node.children[i - 2])) {
                    continue;
                }
                const Node& source = _nodes[node.children[i - 1]];
                if (source.shape == Node::Shape::mapping) {
                    tasks.push_back({node.children[i - 1], false});
                } else if (source.shape == Node::Shape::sequence) {
                    for (const std::size_t part : source.children) {
                        if (_nodes[part].shape != Node::Shape::mapping) {
                            refuse("a merge key" + at(_nodes[node.children[i - 2]].mark) +
                                   " lists something other than a mapping");
                        }
                        tasks.push_back({part, false});
                    }
                } else {
                    refuse("a merge key" + at(_nodes[node.children[i - 2]].mark) +
                           " holds neither a mapping nor a list of mappings");
                }
            }
        }
        return pairs;
    }

    const std::vector<Node>& _nodes;
    std::vector<Frame> _stack;
    std::size_t _values = 0;
};

YamlValue parseWith(yaml_parser_t* parser, const FileInput* input) {
    const std::vector<Node> nodes = Composer(parser, input).compose();
    return Builder(nodes).build();
}

} // namespace

YamlValue parseYaml(std::string_view text) {
    Parser parser;
    yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    return parseWith(parser.get(), nullptr);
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
    std::error_code error;
    UniqueFd file = openForReading(path, error);
    if (!file) {
        throw std::filesystem::filesystem_error("cannot open", pathFromUtf8(path), error);
    }
    FileStatus status;
    if ((error = fileStatus(file.get(), status))) {
        throw std::filesystem::filesystem_error("cannot open", pathFromUtf8(path), error);
    }
    if (status.isDirectory) {
        throw std::filesystem::filesystem_error("cannot open", pathFromUtf8(path),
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
    FileInput input{_file.get(), ymlFilePath.value_or(""), nullptr};
    Parser parser;
    yaml_parser_set_input(parser.get(), readFileInput, &input);
    return parseWith(parser.get(), &input);
}

} // namespace tarvimedic
