/*
 * Stores and looks up JSON values in a tree of nested objects addressed by slash-separated paths.
 * splitPath turns a path into segments. assign walks the maps on the way or creates them, while
 * lookUp follows existing members only. insertDatum and insertData route collected items through
 * assign, so a later item at the same path replaces the earlier value.
 */
#include "tarvimedic/collect/nesteddata.hpp"

#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/strings.hpp"

#include <stdexcept>
#include <string_view>
#include <vector>

namespace tarvimedic {
namespace {

// Leading slashes dropped, the rest split at every slash. Empty segments are kept, so "a//b"
// has three segments and "" has one empty one.
std::vector<std::string> splitPath(const std::string& path) {
    // For "//os/name" start is 2, giving {"os", "name"}. A path of only slashes yields npos and an
    // empty view, which splits into one empty segment.
    const std::size_t start = path.find_first_not_of('/');
    return split(start == std::string::npos ? std::string_view()
                                            : std::string_view(path).substr(start),
                 '/');
}

template <class J> J& lookUp(J& root, const std::string& path) {
    J* current = &root;
    for (const std::string& segment : splitPath(path)) {
        // A scalar or array in the middle of the path ends the lookup, so "os/name/x" fails when
        // "os/name" holds a string.
        if (!current->is_object()) {
            throw KeyNotFoundError(path);
        }
        auto member = current->find(segment);
        if (member == current->end()) {
            throw KeyNotFoundError(path);
        }
        current = &*member;
    }
    return *current;
}

} // namespace

void NestedData::assign(const std::string& path, Json value) {
    const std::vector<std::string> segments = splitPath(path);
    const auto map = [&](Json* node) {
        if (!node->is_object()) {
            throw std::invalid_argument("Cannot assign to \"" + path +
                                        "\": a member on the way is not a map");
        }
        return node;
    };
    Json* current = map(&data);
    // Every segment but the last is a map to walk into or create. With a single segment the loop
    // does not run, and the value goes straight into the root.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        auto member = current->find(segments[i]);
        // An existing member is reused as it is, so a non-map there fails the check instead of
        // being overwritten.
        current =
            map(member != current->end() ? &*member : &((*current)[segments[i]] = Json::object()));
    }
    (*current)[segments.back()] = std::move(value);
}

const Json& NestedData::at(const std::string& path) const {
    return lookUp(data, path);
}

Json& NestedData::at(const std::string& path) {
    return lookUp(data, path);
}

void NestedData::insertDatum(const CollectedItem& datum) {
    assign(datum.first, datum.second);
}

void NestedData::insertDatum(CollectedItem&& datum) {
    assign(datum.first, std::move(datum.second));
}

void NestedData::insertData(const CollectedItems& data) {
    for (const CollectedItem& datum : data) {
        insertDatum(datum);
    }
}

void NestedData::insertData(CollectedItems&& data) {
    for (CollectedItem& datum : data) {
        insertDatum(std::move(datum));
    }
}

} // namespace tarvimedic
