// The building blocks with which the record modules read and write their JSON, so that
// every record follows the same reading rules (see json/json.h).
//
// How a document is read: the extent of the first JSON value is found by a scan that
// follows brackets and strings (for Extent_WHOLE only white space may follow it); that
// slice alone is parsed with simdjson's on-demand parser, and the record's readers walk
// every value of it once, in document order. Each value is fully validated as it is
// walked, skipped members included, so a read that succeeds has seen well-formed JSON.
// A binding slot gets the raw bytes of its value as they stood in the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/error.h"
#include "json/json.h"

namespace lumo::json {

// One JSON value of the document being read; readers only pass it on to the Decoder.
// Each Input is read exactly once.
class Input;

class Decoder;

// Reads `text` by the reading rules, with `read` as the reader of the top-level value.
// Gives the first failure the walk noted, or the description of malformed JSON.
[[nodiscard]] std::optional<Error> ReadDocument(std::string_view text, Extent extent, Decoder& d,
                                                void (*read)(Decoder& d, Input& in, void* out),
                                                void* out);

// One field of a record R: its JSON key and the function that reads its value.
template <typename R>
struct Field {
  std::string_view key;
  void (*read)(Decoder& d, Input& in, R& record);
};

// Walks one document and keeps the first failure. A mismatch (a value of another JSON
// type than its field) is noted and the walk goes on, so that malformed JSON later in
// the document still wins; malformed JSON ends the walk at once. Every read leaves its
// target untouched for null and on a mismatch.
class Decoder {
 public:
  explicit Decoder(std::string_view rootName) : rootName_(rootName) {}
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  void Read(Input& in, std::string& out);  // a JSON string
  void Read(Input& in, int64_t& out);      // a whole number within signed 64 bits
  void Read(Input& in, double& out);       // any number within the range of a double
  void Read(Input& in, bool& out);         // true or false
  void Read(Input& in, Value& out);        // any value, null included
  void Read(Input& in, Empty& out);        // an object, all members skipped
  // An object, each member an entry; of a name met twice the last value stays.
  void Read(Input& in, std::map<std::string, Value>& out);

  // An array, each element read by `element` into a new entry. A mismatch inside an
  // element keeps the element; a value that is not an array leaves `out` untouched.
  template <typename T>
  void Read(Input& in, std::vector<T>& out, void (*element)(Decoder& d, Input& in, T& out)) {
    struct List {
      std::vector<T>* out;
      void (*element)(Decoder&, Input&, T&);
    } list{&out, element};
    readArray(
        in, &list, [](void* l) { static_cast<List*>(l)->out->clear(); },
        [](Decoder& d, Input& in, void* l) {
          List& list = *static_cast<List*>(l);
          list.element(d, in, list.out->emplace_back());
        });
  }

  // An object whose members are matched to `fields` by key (exactly, else ignoring
  // letter case); members that match no field are skipped.
  // `fields` is an array or std::array of Field<R>.
  template <typename R, typename Fields>
  void Read(Input& in, R& out, const Fields& fields) {
    const Field<R>* data = std::data(fields);
    readObject(in, &out, data, std::size(fields), sizeof(Field<R>),
               [](Decoder& d, Input& in, void* record, const void* field) {
                 static_cast<const Field<R>*>(field)->read(d, in, *static_cast<R*>(record));
               });
  }

  // The raw text of any value as it stood in the input (a string with its quote
  // characters and escapes unresolved), after validating it. Returns std::nullopt when
  // the value is malformed.
  std::optional<std::string_view> RawText(Input& in);

  // Notes a failure of the record's own (such as a binding in the wrong form). The
  // first failure of the document wins.
  void Fail(Error error);

  // The first failure, if any.
  const std::optional<Error>& Failure() const { return failure_; }

 private:
  friend std::optional<Error> ReadDocument(std::string_view text, Extent extent, Decoder& d,
                                           void (*read)(Decoder& d, Input& in, void* out),
                                           void* out);
  struct Segment {
    std::string_view key;  // a member name
    size_t index = 0;      // an array index, when isIndex
    bool isIndex = false;
  };
  using ElementFn = void (*)(Decoder&, Input&, void* list);
  using MemberFn = void (*)(Decoder&, Input&, std::string_view key, void* ctx);
  using FieldFn = void (*)(Decoder&, Input&, void* record, const void* field);

  void readArray(Input& in, void* list, void (*clear)(void*), ElementFn element);
  void readMembers(Input& in, void* ctx, MemberFn member);
  void readObject(Input& in, void* record, const void* fields, size_t count, size_t stride,
                  FieldFn read);
  void readAny(Input& in, Value& out);
  void skip(Input& in);
  bool enter();
  void leave() { --depth_; }
  int kind(Input& in);
  bool readNull(Input& in);
  std::optional<std::string_view> numberToken(Input& in);
  std::string describe(Input& in, int kind);
  void mismatch(Input& in, int kind, std::string_view want);
  void malformed(std::string_view what);
  void malformed(int simdjsonError);
  std::string pathText() const;

  std::string_view rootName_;
  const char* bufferEnd_ = nullptr;  // end of the text being walked
  std::vector<Segment> path_;
  std::optional<Error> failure_;
  bool broken_ = false;  // malformed JSON was met; the walk stops
  int depth_ = 0;
};

// Free forms of the Decoder's reads. A record module adds its own overload for each of
// its records, in the record's namespace: void Read(json::Decoder&, json::Input&, R&).
inline void Read(Decoder& d, Input& in, std::string& out) {
  d.Read(in, out);
}
inline void Read(Decoder& d, Input& in, int64_t& out) {
  d.Read(in, out);
}
inline void Read(Decoder& d, Input& in, double& out) {
  d.Read(in, out);
}
inline void Read(Decoder& d, Input& in, bool& out) {
  d.Read(in, out);
}
inline void Read(Decoder& d, Input& in, Value& out) {
  d.Read(in, out);
}
inline void Read(Decoder& d, Input& in, Empty& out) {
  d.Read(in, out);
}
inline void Read(Decoder& d, Input& in, std::map<std::string, Value>& out) {
  d.Read(in, out);
}
template <typename T>
void Read(Decoder& d, Input& in, std::vector<T>& out) {
  d.Read(
      in, out, +[](Decoder& d, Input& in, T& element) { Read(d, in, element); });
}

// Reads a member of a record through the Read overload of the member's type.
template <auto M>
struct MemberReader;
template <typename R, typename T, T R::*M>
struct MemberReader<M> {
  static void read(Decoder& d, Input& in, R& record) { Read(d, in, record.*M); }
};
// The reader of member M, for a Field table: {"gameId", json::ReadMember<&GameData::GameID>}.
template <auto M>
constexpr auto ReadMember = &MemberReader<M>::read;

// Reads `text` into a new T with `read` as the reader of the top-level value; the
// root's name starts the member path in error texts (empty for none).
template <typename T>
[[nodiscard]] std::expected<T, Error> Read(std::string_view text, Extent extent,
                                           std::string_view rootName,
                                           void (*read)(Decoder& d, Input& in, T& out)) {
  struct Root {
    T out{};
    void (*read)(Decoder&, Input&, T&);
  } root{.read = read};
  Decoder d(rootName);
  std::optional<Error> err = ReadDocument(
      text, extent, d,
      [](Decoder& d, Input& in, void* r) {
        Root& root = *static_cast<Root*>(r);
        root.read(d, in, root.out);
      },
      &root);
  if (err) {
    return std::unexpected(std::move(*err));
  }
  return std::move(root.out);
}

// The index in `keys` of the field that the member name `key` matches: the first
// exact match, failing that the first match that ignores letter case. -1 for none.
int MatchKey(std::string_view key, std::span<const std::string_view> keys);

// Whether two texts are equal when letter case is ignored (Unicode default case
// folding, code point by code point).
bool EqualFold(std::string_view a, std::string_view b);

// Appends `raw`, the text between the quote characters of one JSON string, as a JSON
// string to `out`, with "<", ">", "&", U+2028 and U+2029 escaped. Fails, leaving `out`
// unchanged, when `raw` is not the inside of one well-formed JSON string.
[[nodiscard]] std::expected<void, Error> AppendRawString(std::string& out, std::string_view raw);

// Whether `raw` is the inside of one well-formed JSON string: valid UTF-8, no control
// characters, quote characters and backslashes only in valid escape sequences, and
// \u escapes of surrogates only in high-low pairs.
bool IsRawString(std::string_view raw);

}  // namespace lumo::json
