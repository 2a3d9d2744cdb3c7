#pragma once
// The collected-data tree, addressed by slash-separated paths ("os/name", "files/config"),
// and its JSON text form, the summary document moledata.json.

#include "tarvimedic/collected.hpp"

#include <string>

namespace tarvimedic {

class NestedData {
public:
    // The root map; writers of the summary document take it directly.
    Json data = Json::object();

    // Stores `value` at `path`. Leading slashes are ignored; every segment is a map key (a
    // segment of digits too); new members go last, a re-assigned member keeps its position.
    // Maps on the way are created when missing. Throws std::invalid_argument, changing nothing,
    // when a segment before the last names a member that is not a map.
    void assign(const std::string& path, Json value);

    // The value stored at `path` itself; throws KeyNotFoundError naming the path.
    const Json& at(const std::string& path) const;
    Json& at(const std::string& path);

    // Assigns the item's value to the item's path.
    void insertDatum(const CollectedItem& datum);
    void insertDatum(CollectedItem&& datum);
    // Calls insertDatum for each item, in order.
    void insertData(const CollectedItems& data);
    void insertData(CollectedItems&& data);
};

// The JSON text form of `value`: four-space indentation, ": " after keys, "," at line ends,
// {} and [] for empty containers, pure ASCII with lower-case \u escapes (surrogate pairs above
// U+FFFF), fractional numbers in shortest round-trip form, no final line end. Strings that are
// not valid UTF-8 are written losslessly, each undecodable byte as \udcXX (see the source).
// Never throws for any value a Json can hold.
std::string jsonText(const Json& value);

} // namespace tarvimedic
