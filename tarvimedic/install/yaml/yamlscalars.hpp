#pragma once
// The typing of YAML scalars as a YAML 1.1 safe loader does it: which standard type a plain
// scalar takes (null, booleans including yes/no/on/off, integers including octal, hexadecimal,
// binary, underscores and base 60, floats including .inf/.nan and base 60, dates and
// timestamps), and the value a scalar of a standard type builds. Also the check that a
// document's text is UTF-8 that YAML allows. Every failure is a YamlReaderError with its
// default message.

#include "tarvimedic/install/yaml/yamlvalue.hpp"

#include <string>
#include <string_view>

namespace tarvimedic {

// Accepts UTF-8 text that YAML allows: no control characters other than tab, line feed,
// carriage return and next line, no U+FFFE or U+FFFF, no surrogates.
void checkYamlText(std::string_view text);

// The standard type that a plain scalar takes: "bool", "float", "int", "merge", "null",
// "timestamp", "value" or "str".
std::string resolvePlainScalar(const std::string& text);

// A scalar of the standard type `type` ("str", "null", "bool", "int", "float", "timestamp",
// "binary") built from its text; any other type, or a text the type cannot take, fails.
YamlValue makeTypedScalar(const std::string& type, const std::string& text);

} // namespace tarvimedic
