#pragma once
// The value a YAML document is read into: its kinds, the constructors of its scalars, and
// mapping members looked up and set the way a YAML loader's dictionaries key them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvimedic {

// A value of a YAML document.
class YamlValue {
public:
    enum class Kind {
        null,
        boolean,
        integer,   // `text`: decimal digits with an optional "-", of any size
        floating,  // `number`; `text` as Python writes the number ("0.5", "1e+17", "inf")
        text,      // `text`
        date,      // `text`: year-month-day, "2024-01-31"
        timestamp, // `text`: "2001-12-14 21:59:43.100000-05:00", as Python writes a datetime
        binary,    // `text`: the decoded bytes
        sequence,  // `items`
        set,       // `items`: the members
        mapping,   // `members`, in document order, each key once (the last value of a key wins)
    };
    using Member = std::pair<YamlValue, YamlValue>;

    YamlValue() = default;
    static YamlValue makeNull() { return YamlValue(); }
    static YamlValue makeBool(bool value);
    static YamlValue makeScalar(Kind kind, std::string text);
    static YamlValue makeFloat(double value);

    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<YamlValue> items;
    std::vector<Member> members;

    bool isMapping() const { return kind == Kind::mapping; }
    // The value of the member whose key is the text `key`, or null when there is none.
    const YamlValue* find(std::string_view key) const;
    // Sets the member `key` as a loader does: a key already present keeps its place and takes
    // the new value.
    void set(YamlValue key, YamlValue value);
    // Keys are the same key by value, as in the loader's dictionaries: numbers by their value
    // (so 1, 1.0 and true are one key), everything else by kind and content.
    static bool sameKey(const YamlValue& a, const YamlValue& b);

    friend bool operator==(const YamlValue&, const YamlValue&) = default;
};

} // namespace tarvimedic
