/*
 * Serializes json::Value trees to compact JSON by recursion: writeValue switches on each value's
 * kind and appends to one shared output string. appendString does JSON's own escapes and leaves
 * the rest of the quoting to json::AppendRawString. A non-finite number anywhere makes the walk
 * return false at once, and WriteValue turns that into an Error, dropping the partial text.
 */
#include "testutil/jsonwriter.h"

#include <simdjson.h>

#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "json/record.h"
#include "text/utf8.h"

namespace lumo::testutil {

namespace {

// Appends `text`, UTF-8 that may hold anything, as a JSON string with its quotes.
void appendString(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  // The whole string is checked once; when it is valid UTF-8, every byte from 0x80 is copied
  // without decoding.
  bool valid = simdjson::validate_utf8(text.data(), text.size());
  // The inside of the string with JSON's own escapes; AppendRawString adds the rest.
  std::string raw;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      raw += "\\\"";
    } else if (c == '\\') {
      raw += "\\\\";
    } else if (c == '\n') {
      raw += "\\n";
    } else if (c == '\r') {
      raw += "\\r";
    } else if (c == '\t') {
      raw += "\\t";
    } else if (c < 0x20) {
      raw += "\\u00";
      raw += hex[c >> 4];
      raw += hex[c & 0xf];
    } else if (c < 0x80 || valid) {
      raw += static_cast<char>(c);
    } else {
      size_t n = text::DecodeUtf8(text.substr(i)).length;
      if (n == 0) {
        raw += "\\ufffd";
      } else {
        raw.append(text.substr(i, n));
        i += n - 1;
      }
    }
  }
  json::AppendRawString(out, raw);
}

bool writeValue(std::string& out, const json::Value& v) {
  switch (v.kind) {
    case json::Value::Kind_NULL:
      out += "null";
      return true;
    case json::Value::Kind_BOOL:
      out += v.boolean ? "true" : "false";
      return true;
    case json::Value::Kind_NUMBER:
      if (!std::isfinite(v.number)) {
        return false;
      }
      // fmt's "{}" gives the shortest form that reads back the same, e.g. 1e21 becomes 1e+21.
      fmt::format_to(std::back_inserter(out), "{}", v.number);
      return true;
    case json::Value::Kind_STRING:
      appendString(out, v.text);
      return true;
    case json::Value::Kind_ARRAY: {
      out += '[';
      bool first = true;
      for (const json::Value& e : v.array) {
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
    case json::Value::Kind_OBJECT: {
      out += '{';
      bool first = true;
      for (const json::Member& m : v.object) {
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
  // Reached only for a kind outside the listed cases, which WriteValue reports as an unknown kind.
  return false;
}

}  // namespace

std::expected<std::string, Error> WriteValue(const json::Value& value) {
  std::string out;
  if (!writeValue(out, value)) {
    return std::unexpected(
        Error{"json: cannot write a value that holds NaN, an infinity or an unknown kind"});
  }
  return out;
}

}  // namespace lumo::testutil
