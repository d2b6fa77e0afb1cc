// A writer of generic JSON values, with which tests and fuzz targets check what the
// readers read: a value that reads must write and read back equal.
#pragma once

#include <expected>
#include <string>

#include "errors/error.h"
#include "json/json.h"

namespace lumo::testutil {

// Writes `value` as compact JSON: no white space, object members in their order,
// "<", ">" and "&" in strings as \u003c, \u003e and \u0026, U+2028 and U+2029 as
// \u2028 and \u2029, numbers in their shortest form that reads back the same, bytes
// of a string that are not UTF-8 as U+FFFD. Fails for a number that JSON cannot
// express (NaN or an infinity).
[[nodiscard]] std::expected<std::string, Error> WriteValue(const json::Value& value);

}  // namespace lumo::testutil
