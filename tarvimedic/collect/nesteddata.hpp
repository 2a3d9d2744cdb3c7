#pragma once
// The collected-data tree, addressed by slash-separated paths ("os/name", "files/config").

#include "tarvimedic/core/collected.hpp"
#include "tarvimedic/util/jsontext.hpp"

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

} // namespace tarvimedic
