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
    void assign(const std::string& path, Json value);

    // The value stored at `path` itself; throws KeyNotFoundError naming the path.
    const Json& at(const std::string& path) const;
    Json& at(const std::string& path);

    void insertDatum(const CollectedItem& datum);
    void insertData(const CollectedItems& data);
};

// The JSON text form of `value`: four-space indentation, pure ASCII with \u escapes, no final
// line end. Strings that are not valid UTF-8 are written losslessly (see the source).
std::string jsonText(const Json& value);

} // namespace tarvimedic
