#include "json/json.h"

#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "json/record.h"

namespace lumo::json {

namespace {

// Appends `text` as a JSON string: quote characters, backslashes and control characters
// escaped, every other byte as it stands.
void appendString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      fmt::format_to(std::back_inserter(out), "\\u{:04x}", u);
    } else {
      out += c;
    }
  }
  out += '"';
}

// Appends `v` as compact JSON text for the reader. A number that is whole and within
// signed 64 bits is written in plain digits, so that an integer field takes it; any
// other in its shortest form that reads back the same. False for NaN or an infinity.
bool appendValue(std::string& out, const Value& v) {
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
      if (std::trunc(v.number) == v.number && v.number >= -9223372036854775808.0 &&
          v.number < 9223372036854775808.0) {
        fmt::format_to(std::back_inserter(out), "{:.0f}", v.number);
      } else {
        fmt::format_to(std::back_inserter(out), "{}", v.number);
      }
      return true;
    case Value::Kind_STRING:
      appendString(out, v.text);
      return true;
    case Value::Kind_ARRAY:
      out += '[';
      for (size_t i = 0; i < v.array.size(); ++i) {
        if (i > 0) {
          out += ',';
        }
        if (!appendValue(out, v.array[i])) {
          return false;
        }
      }
      out += ']';
      return true;
    case Value::Kind_OBJECT:
      out += '{';
      for (size_t i = 0; i < v.object.size(); ++i) {
        if (i > 0) {
          out += ',';
        }
        appendString(out, v.object[i].name);
        out += ':';
        if (!appendValue(out, v.object[i].value)) {
          return false;
        }
      }
      out += '}';
      return true;
  }
  return false;
}

}  // namespace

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

std::optional<Error> detail::WalkValue(const Value& value, std::string_view rootName,
                                       Strictness strictness,
                                       FunctionRef<void(Decoder& d, Input& in)> read) {
  std::string text;
  if (!appendValue(text, value)) {
    return Error{"json: cannot write a number that JSON cannot hold (NaN or an infinity)"};
  }
  return WalkDocument(text, Extent_WHOLE, rootName, strictness, read);
}

}  // namespace lumo::json
