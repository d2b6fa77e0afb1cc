// JSON reading and writing with the rules every Lumo document follows: the client's
// answers, the static data and the stored files.
//
// Reading rules, shared by every record:
// - A member is matched to a field by its key exactly, failing that by a comparison
//   that ignores letter case (simple Unicode case folding, code point by code point).
//   Members that match no field are skipped, whatever they hold.
// - An absent member, or a null, leaves the field empty (a binding slot excepted).
// - A value of another JSON type than its field's does not stop the reading: the whole
//   document is read, then the read fails with the first mismatch. A failed read gives
//   no record at all. A lenient read (Strictness_LENIENT) ignores such values instead:
//   each leaves just its field as it was.
// - Malformed JSON fails the read; nothing of the document is taken.
// - Integers are numbers written as whole numbers (no fraction, no exponent) within
//   the signed 64-bit range.
// Every reader takes arbitrary bytes and answers with a value or an error; it never
// reads outside them. Record modules declare their records' fields, and read and write
// them, with json/record.h.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace lumo::json {

// How much of a text is read.
enum Extent : int {
  // An answer from a server: its first JSON value is read, whatever follows is ignored.
  Extent_FIRST_VALUE = 0,
  // A stored file: it must hold exactly one JSON value (white space around it is fine).
  Extent_WHOLE = 1,
};

// What a read does with a value of another JSON type than its field's.
enum Strictness : int {
  // The read goes on, then fails with the first such value.
  Strictness_STRICT = 0,
  // The field is left as it was and the read goes on; only malformed JSON, and a
  // record's own failure (such as a binding in the wrong form), fail the read.
  Strictness_LENIENT = 1,
};

struct Member;

// A generic JSON value: null, true or false, a number (held as a double), a string,
// an array or an object. Object members keep their document order; a key that
// appears twice is kept twice, and lookups take the last one.
struct Value {
  enum Kind : int {
    Kind_NULL = 0,
    Kind_BOOL = 1,
    Kind_NUMBER = 2,
    Kind_STRING = 3,
    Kind_ARRAY = 4,
    Kind_OBJECT = 5,
  };

  Kind kind = Kind_NULL;
  bool boolean = false;        // Kind_BOOL
  double number = 0;           // Kind_NUMBER
  std::string text;            // Kind_STRING, unescaped UTF-8
  std::vector<Value> array;    // Kind_ARRAY
  std::vector<Member> object;  // Kind_OBJECT

  bool operator==(const Value& other) const;
};

struct Member {
  std::string name;
  Value value;

  bool operator==(const Member&) const = default;
};

// A record that takes any JSON object and keeps nothing of it. A value of any other
// type is a mismatch; null is fine.
struct Empty {
  bool operator==(const Empty&) const = default;
};

// Reads one generic value. Fails only for malformed JSON (or, with Extent_WHOLE,
// for anything but white space after the value).
[[nodiscard]] std::expected<Value, Error> ReadValue(std::string_view text, Extent extent);

// Reads a signed 64-bit integer, such as the locked champion's number. null gives 0.
// Fails for malformed JSON and for any other value (a fraction, an exponent, a number
// out of range, a string, ...).
[[nodiscard]] std::expected<int64_t, Error> ReadInt64(std::string_view body, Extent extent);

// Reads an array of strings, such as the static data's version list. null gives an
// empty list and a null element an empty text. Fails for malformed JSON, for a value
// that is not an array, and for an element that is not a string.
[[nodiscard]] std::expected<std::vector<std::string>, Error> ReadStrings(std::string_view body,
                                                                         Extent extent);

}  // namespace lumo::json
