#pragma once
// The program's JSON value: nlohmann's ordered map keeps members in insertion order, as every
// document the program writes needs.

#include <nlohmann/json.hpp>

namespace tarvimedic {

using Json = nlohmann::ordered_json;

} // namespace tarvimedic
