/*
 * Provides the generic value's equality and three plain readers, each a direct call to
 * ReadDocument with no name prefixed to error paths.
 */
#include "json/json.h"

#include "json/record.h"

namespace lumo::json {

// Compares all six fields, not only the one that kind selects.
bool Value::operator==(const Value& other) const {
  return kind == other.kind && boolean == other.boolean && number == other.number &&
         text == other.text && array == other.array && object == other.object;
}

std::expected<Value, Error> ReadValue(std::string_view text, Extent extent) {
  return ReadDocument<Value>(text, extent, "");
}

std::expected<int64_t, Error> ReadInt64(std::string_view body, Extent extent) {
  return ReadDocument<int64_t>(body, extent, "");
}

std::expected<std::vector<std::string>, Error> ReadStrings(std::string_view body, Extent extent) {
  return ReadDocument<std::vector<std::string>>(body, extent, "");
}

}  // namespace lumo::json
