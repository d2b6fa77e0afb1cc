#include "json/json.h"

namespace lumo::json {

bool Value::operator==(const Value& other) const {
  return kind == other.kind && boolean == other.boolean && number == other.number &&
         text == other.text && array == other.array && object == other.object;
}

std::expected<Value, Error> ReadValue(std::string_view, Extent) {
  return std::unexpected(Error{"json: not built yet"});
}

std::expected<int64_t, Error> ReadInt64(std::string_view, Extent) {
  return std::unexpected(Error{"json: not built yet"});
}

std::expected<std::vector<std::string>, Error> ReadStrings(std::string_view, Extent) {
  return std::unexpected(Error{"json: not built yet"});
}

std::expected<std::string, Error> WriteValue(const Value&) {
  return std::unexpected(Error{"json: not built yet"});
}

}  // namespace lumo::json
