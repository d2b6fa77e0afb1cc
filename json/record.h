// How a record module reads its records from JSON by the common reading rules of
// json/json.h, and writes them. For each record the module writes a table of its fields
// and a Read overload in the record's namespace:
//
//   static void Read(json::Decoder& d, json::Input& in, GameDodge& r) {
//     static constexpr json::Field<GameDodge> fields[] = {
//         {"dodgeIds", json::ReadMember<&GameDodge::DodgeIds>},
//         {"phase", json::ReadMember<&GameDodge::Phase>},
//     };
//     json::ReadObject(d, in, r, fields);
//   }
//
// and reads a whole document with json::ReadDocument<Game>(text, extent, "Game"), or a
// value already read with json::ConvertValue. ReadMember reads a member through the Read
// overload of its type: the ones below for texts, numbers, booleans, generic values and
// lists, the module's own for records. A field that needs more than a type's rules (a
// binding kept as its raw text) has a reader of its own, built on ReadRawText and Fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "errors/error.h"
#include "json/json.h"

namespace lumo::json {

// The reading of one document, which every Read passes on; it keeps the first failure.
class Decoder;

// One value of the document; each Input is read exactly once.
class Input;

namespace detail {

// A reference to a callable, valid while the callable lives (a lambda written in the
// call that takes a FunctionRef lives long enough); the walk calls back through it.
template <typename Signature>
class FunctionRef;
template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  // Any callable but a FunctionRef, which is copied instead.
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>>>
  FunctionRef(F&& f)
      : callable(std::addressof(f)), call([](void* c, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(c))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call(callable, std::forward<Args>(args)...); }

 private:
  void* callable;
  R (*call)(void*, Args...);
};

// How many elements the array `in` holds when that is known before reading it; else 0.
size_t ElementCount(const Input& in);

// Reads an array, calling `element` for each element in order. Returns whether the
// value was an array.
bool ReadArray(Decoder& d, Input& in, FunctionRef<void(Input& element)> element);

// Walks `text` by the reading rules, calling `read` with the top-level value (again,
// after a walk that failed, for the description of its failure). Gives the first
// failure the walk noted, or the description of malformed JSON; `rootName` starts the
// member path in error texts (empty for none).
[[nodiscard]] std::optional<Error> WalkDocument(std::string_view text, Extent extent,
                                                std::string_view rootName, Strictness strictness,
                                                FunctionRef<void(Decoder& d, Input& in)> read);

// Walks a generic value held in memory as WalkDocument walks a text. Fails with "json:
// cannot read a value that holds NaN or an infinity" before walking.
[[nodiscard]] std::optional<Error> WalkValue(const Value& value, std::string_view rootName,
                                             Strictness strictness,
                                             FunctionRef<void(Decoder& d, Input& in)> read);

}  // namespace detail

// Each Read takes the value `in` into `out`. A null leaves `out` untouched, and so does a
// value of another JSON type, which is noted as a mismatch.
void Read(Decoder& d, Input& in, std::string& out);  // a JSON string
void Read(Decoder& d, Input& in, int64_t& out);      // a whole number within signed 64 bits
void Read(Decoder& d, Input& in, double& out);       // any number within the range of a double
void Read(Decoder& d, Input& in, bool& out);         // true or false
void Read(Decoder& d, Input& in, Value& out);        // any value, null included
void Read(Decoder& d, Input& in, Empty& out);        // an object, all members skipped
// An object, each member an entry; of a name met twice the last value stays.
void Read(Decoder& d, Input& in, std::map<std::string, Value>& out);

// An array whose elements are read by the Read overload of T. A mismatch inside an
// element keeps the element.
template <typename T>
void Read(Decoder& d, Input& in, std::vector<T>& out) {
  std::vector<T> list;
  list.reserve(detail::ElementCount(in));
  auto element = [&d, &list](Input& e) { Read(d, e, list.emplace_back()); };
  if (detail::ReadArray(d, in, element)) {
    out = std::move(list);
  }
}

// Reads an object, matching each member name to `keys` (exactly, else ignoring letter
// case) and calling `read` with the value and the index of its key. Members that match
// no key are skipped. Requires: the keys are distinct.
void ReadObject(Decoder& d, Input& in, std::span<const std::string_view> keys,
                detail::FunctionRef<void(Input& value, size_t key)> read);

// One field of a record R: its JSON key and the function that reads its value.
template <typename R>
struct Field {
  std::string_view key;
  void (*read)(Decoder& d, Input& in, R& record);
};

namespace detail {

// Where each of a set of keys stands, by a hash of its length and its first, middle and
// last letters with their case ignored: a name is looked up in one short chain of
// slots instead of against every key (see decoder.cc). Holds up to maxKeys keys; a
// larger set is searched key by key.
struct KeyTable {
  static constexpr size_t slotCount = 128;
  static constexpr size_t maxKeys = slotCount / 2;
  uint8_t slots[slotCount] = {};  // a key's index plus one; 0 for an empty slot
  bool usable = false;
};
KeyTable MakeKeyTable(std::span<const std::string_view> keys);

// ReadObject with the table of `keys`, or with null to make it.
void ReadObject(Decoder& d, Input& in, std::span<const std::string_view> keys,
                const KeyTable* table, FunctionRef<void(Input& value, size_t key)> read);

}  // namespace detail

// Reads an object into `out`, each member by the field its name matches.
template <typename R, size_t N>
void ReadObject(Decoder& d, Input& in, R& out, const Field<R> (&fields)[N]) {
  std::string_view keys[N];
  for (size_t i = 0; i < N; ++i) {
    keys[i] = fields[i].key;
  }
  // The lookup table of the field table read last on this thread is kept for its next
  // object; a copy, should another field table of R be read inside this one.
  thread_local const Field<R>* tabled = nullptr;
  thread_local detail::KeyTable kept;
  if (tabled != fields) {
    kept = detail::MakeKeyTable(keys);
    tabled = fields;
  }
  detail::KeyTable table = kept;
  auto read = [&d, &out, &fields](Input& value, size_t i) { fields[i].read(d, value, out); };
  detail::ReadObject(d, in, keys, &table, read);
}

namespace detail {

template <auto M>
struct MemberReader;
template <typename R, typename T, T R::*M>
struct MemberReader<M> {
  static void read(Decoder& d, Input& in, R& record) { Read(d, in, record.*M); }
};

}  // namespace detail

// The reader of member M for a field table, found by the member's type:
// {"gameId", json::ReadMember<&GameData::GameID>}.
template <auto M>
constexpr auto ReadMember = &detail::MemberReader<M>::read;

// The raw text of any value as it stood in the input (a string with its quote
// characters and escapes unresolved), after validating it; the view lasts until the
// walk's next read. std::nullopt when the value is malformed, which the walk has noted.
[[nodiscard]] std::optional<std::string_view> ReadRawText(Decoder& d, Input& in);

// Notes a failure of the record's own, such as a binding in the wrong form. The first
// failure of the document wins; a lenient read fails with it too.
void Fail(Decoder& d, Error error);

// Reads `text` into a new T through the Read overload of T. `rootName` starts the member
// path in error texts (empty for none). Fails with the first mismatch (unless the read is
// lenient), with a record's own failure, or with the description of malformed JSON.
template <typename T>
[[nodiscard]] std::expected<T, Error> ReadDocument(std::string_view text, Extent extent,
                                                   std::string_view rootName,
                                                   Strictness strictness = Strictness_STRICT) {
  // Read in place, and given back as the one object returned.
  std::expected<T, Error> out;
  // The walk may read the value twice; each read starts from an empty record.
  bool again = false;
  auto read = [&out, &again](Decoder& d, Input& in) {
    if (again) {
      *out = T{};
    }
    again = true;
    Read(d, in, *out);
  };
  if (std::optional<Error> failure =
          detail::WalkDocument(text, extent, rootName, strictness, read)) {
    out = std::unexpected(std::move(*failure));
  }
  return out;
}

// Reads a generic value already read (such as an entry of a map of values) into a new T
// through the Read overload of T, by the rules ReadDocument applies to a text. A number
// reads as an integer when its value is whole within signed 64 bits, whatever form it
// was read from. Fails as ReadDocument does, with "json: cannot read a value that holds
// NaN or an infinity" for a value that JSON text cannot hold (anywhere in it), and with
// "json: a value held in memory has no raw text" for a field read by ReadRawText. A value
// read from JSON is never malformed; one built otherwise is only when the read meets
// nesting deeper than 1000 levels.
template <typename T>
[[nodiscard]] std::expected<T, Error> ConvertValue(const Value& value, std::string_view rootName,
                                                   Strictness strictness) {
  T out{};
  auto read = [&out](Decoder& d, Input& in) { Read(d, in, out); };
  if (std::optional<Error> failure = detail::WalkValue(value, rootName, strictness, read)) {
    return std::unexpected(std::move(*failure));
  }
  return out;
}

// Whether `raw` is the inside of one well-formed JSON string: valid UTF-8, no control
// characters, quote characters and backslashes only in valid escape sequences, and
// \u escapes of surrogates only in high-low pairs.
bool IsRawString(std::string_view raw);

// Appends `raw` as a JSON string to `out`, with "<", ">", "&", U+2028 and U+2029
// escaped. Requires: IsRawString(raw).
void AppendRawString(std::string& out, std::string_view raw);

}  // namespace lumo::json
