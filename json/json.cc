#include "json/json.h"

#include <cmath>

#include <fmt/format.h>

#include "json/codec.h"
#include "json/text.h"

namespace lumo::json {

bool Value::operator==(const Value& other) const {
  return kind == other.kind && boolean == other.boolean && number == other.number &&
         text == other.text && array == other.array && object == other.object;
}

std::expected<Value, Error> ReadValue(std::string_view text, Extent extent) {
  return Read<Value>(text, extent, "", [](Decoder& d, Input& in, Value& out) { d.Read(in, out); });
}

std::expected<int64_t, Error> ReadInt64(std::string_view body, Extent extent) {
  return Read<int64_t>(body, extent, "",
                       [](Decoder& d, Input& in, int64_t& out) { d.Read(in, out); });
}

std::expected<std::vector<std::string>, Error> ReadStrings(std::string_view body, Extent extent) {
  return Read<std::vector<std::string>>(
      body, extent, "",
      [](Decoder& d, Input& in, std::vector<std::string>& out) { json::Read(d, in, out); });
}

namespace {

bool writeValue(std::string& out, const Value& v) {
  switch (v.kind) {
    case Value::Kind_NULL:
      out += "null";
      return true;
    case Value::Kind_BOOL:
      out += v.boolean ? "true" : "false";
      return true;
    case Value::Kind_NUMBER:
      if (!std::isfinite(v.number)) {
        return false;
      }
      fmt::format_to(std::back_inserter(out), "{}", v.number);
      return true;
    case Value::Kind_STRING:
      appendString(out, v.text);
      return true;
    case Value::Kind_ARRAY: {
      out += '[';
      bool first = true;
      for (const Value& e : v.array) {
        if (!first) {
          out += ',';
        }
        first = false;
        if (!writeValue(out, e)) {
          return false;
        }
      }
      out += ']';
      return true;
    }
    case Value::Kind_OBJECT: {
      out += '{';
      bool first = true;
      for (const Member& m : v.object) {
        if (!first) {
          out += ',';
        }
        first = false;
        appendString(out, m.name);
        out += ':';
        if (!writeValue(out, m.value)) {
          return false;
        }
      }
      out += '}';
      return true;
    }
  }
  return false;
}

}  // namespace

std::expected<std::string, Error> WriteValue(const Value& value) {
  std::string out;
  if (!writeValue(out, value)) {
    return std::unexpected(
        Error{"json: cannot write a value that holds NaN, an infinity or an unknown kind"});
  }
  return out;
}

}  // namespace lumo::json
