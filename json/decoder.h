// The engine behind json/record.h, private to the json module: the Decoder that every
// Read passes on, and the walk over a document or over a generic value held in memory.
//
// How a document is read: the usual document (well-formed, one value and white space)
// is parsed whole into simdjson's tree and the record's readers walk that. Whatever the
// tree cannot answer as the reading rules do (a mismatch or a record's failure, which
// must be described; an integer not written as one; the raw text of a value that holds
// an escape) stops that walk, and so does a document the parser refuses: the document
// is then read again the careful way. That way, the extent of the first JSON value is
// found by a scan that follows brackets and strings (for Extent_WHOLE only white space
// may follow it); that slice alone is parsed with simdjson's on-demand parser, and the
// record's readers walk every value of it once, in document order. Each value is fully
// validated as it is walked, skipped members included, so a read that succeeds has
// seen well-formed JSON. What a skipped string stands for is not examined, only its
// escapes' syntax: bytes that are not UTF-8 (masked before parsing) and lone surrogate
// escapes fail a read only in a string or member name that the read keeps.
//
// A held value (ConvertValue) is walked the same way, by its kinds instead of its text:
// nothing of it can be malformed, and a number is an integer when its value is whole
// within signed 64 bits, whatever form it was read from.
#pragma once

#include <simdjson.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/error.h"
#include "json/json.h"
#include "json/record.h"

namespace lumo::json {

// A value of the document as the on-demand parser meets it, a value of the parsed tree
// (`parsed` is set), or a held value (`held` is set).
class Input {
 public:
  explicit Input(simdjson::ondemand::value v) : value(std::move(v)) {}
  explicit Input(simdjson::dom::element e) : element(e), parsed(true) {}
  explicit Input(const Value& v) : held(&v) {}
  simdjson::ondemand::value value;
  simdjson::dom::element element;
  const Value* held = nullptr;
  bool parsed = false;
};

// The walk over one document. It keeps the first failure: a mismatch (a value of another
// JSON type than its field) is noted, unless the read is lenient, and the walk goes on,
// so that malformed JSON later in the document still wins; malformed JSON ends the walk
// at once. Every read leaves its target untouched for null and on a mismatch; after
// malformed JSON (`broken`) every read does nothing.
class Decoder {
 public:
  // `bufferEnd` is the end of the text being walked; null for a held value or a tree.
  Decoder(std::string_view rootName, Strictness strictness, const char* bufferEnd)
      : rootName(rootName), lenient(strictness == Strictness_LENIENT), bufferEnd(bufferEnd) {}
  // A walk over the parsed tree of `text`.
  Decoder(std::string_view rootName, Strictness strictness, std::string_view text)
      : Decoder(rootName, strictness, nullptr) {
    tree = true;
    treeText = text;
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Reads a value of JSON kind `want` with `take`, which stores it (or notes a
  // mismatch of its own, such as a fraction for an integer); a null is checked and
  // left alone, and any other kind is a mismatch with `typeName`.
  template <typename Take>
  void ReadScalar(Input& in, Value::Kind want, std::string_view typeName, Take take) {
    if (broken) {
      return;
    }
    int k = kind(in);
    if (k == want) {
      take();
    } else if (k == Value::Kind_NULL) {
      readNull(in);
    } else if (k >= 0) {
      mismatch(in, k, typeName);
    }
  }

  // The value's content, or std::nullopt after noting why it cannot be had. Defined
  // here, so that the many places that read a scalar inline them.
  std::optional<bool> Boolean(Input& in) {
    if (in.held != nullptr) {
      return in.held->boolean;
    }
    bool b = false;
    if (in.parsed) {
      return in.element.get_bool().get(b) == simdjson::SUCCESS && b;
    }
    if (auto e = in.value.get_bool().get(b)) {
      Malformed(e);
      return std::nullopt;
    }
    return b;
  }
  std::optional<std::string_view> String(Input& in) {
    if (in.held != nullptr) {
      return in.held->text;
    }
    std::string_view s;
    if (in.parsed) {
      if (in.element.get_string().get(s) != simdjson::SUCCESS) {
        return std::nullopt;
      }
      return s;
    }
    if (!masked.empty() && isMasked(in)) {
      return std::nullopt;
    }
    if (auto e = in.value.get_string().get(s)) {
      Malformed(e);
      return std::nullopt;
    }
    return s;
  }
  // A mismatch beyond the range of a double.
  std::optional<double> Number(Input& in) {
    if (in.held != nullptr) {
      return in.held->number;
    }
    double v = 0;
    if (in.parsed) {
      if (in.element.get_double().get(v) != simdjson::SUCCESS) {
        return std::nullopt;
      }
      if (v == 0 && in.element.is_int64() && mayHoldMinusZero()) {
        giveUp();
        return std::nullopt;
      }
      return v;
    }
    if (!numberToken(in)) {
      return std::nullopt;
    }
    if (in.value.get_double().get(v) != simdjson::SUCCESS) {
      mismatch(in, Value::Kind_NUMBER, "number");
      return std::nullopt;
    }
    return v;
  }
  // A mismatch for anything but a whole number (no fraction, no exponent) within
  // signed 64 bits.
  std::optional<int64_t> Integer(Input& in) {
    if (in.held != nullptr) {
      return heldInteger(in);
    }
    if (in.parsed) {
      // The tree knows a number written as a whole number within signed 64 bits;
      // any other is described by the careful read.
      int64_t v = 0;
      if (in.element.get_int64().get(v) != simdjson::SUCCESS) {
        giveUp();
        return std::nullopt;
      }
      return v;
    }
    std::optional<std::string_view> token = numberToken(in);
    if (!token) {
      return std::nullopt;
    }
    int64_t v = 0;
    if (token->find_first_of(".eE") != std::string_view::npos ||
        in.value.get_int64().get(v) != simdjson::SUCCESS) {
      mismatch(in, Value::Kind_NUMBER, "integer");
      return std::nullopt;
    }
    return v;
  }
  std::optional<std::string_view> RawText(Input& in);

  void ReadAny(Input& in, Value& out);
  // Reads an array, calling element(Input&) for each element; returns whether the
  // value was an array. Reads an object, calling member(Input&, std::string_view key)
  // for each member. Templates, so that the walk's own callbacks cost no call; defined
  // in decoder.cc, their only user.
  template <typename Element>
  bool ReadArray(Input& in, Element element);
  template <typename Member>
  void ReadMembers(Input& in, Member member);
  // Sets the name of the member being read, as the path in error texts shows it.
  void NameMember(std::string_view key) {
    if (top != nullptr) {
      top->key = key;
    }
  }
  // Notes malformed JSON when the name of the member being read is one that cannot be
  // kept (not UTF-8, or a lone surrogate escape); called by reads that keep the name.
  void KeepMemberName();
  // Where the bytes that were not UTF-8 stood in the walked text, in order.
  void SetMasked(std::vector<const char*> bytes) { masked = std::move(bytes); }
  void Skip(Input& in);

  void Fail(Error error);
  void Malformed(std::string_view what);
  void Malformed(simdjson::error_code e);
  bool IsBroken() const { return broken; }
  // Whether the tree's text may hold the number -0, which the tree holds as the integer
  // 0: only the careful read gives it as the double -0.
  bool mayHoldMinusZero();
  // Whether a walk over the tree gave up; see giveUp.
  bool GaveUp() const { return unsure; }
  const std::optional<Error>& Failure() const { return firstFailure; }

 private:
  // One step of the path to the value being read; each lives in the frame of the walk
  // that entered it and points to the step before it.
  struct Segment {
    std::string_view key;  // a member name
    size_t index = 0;      // an array index, when isIndex
    bool isIndex = false;
    bool badKey = false;  // a member name that cannot be kept
    Segment* parent = nullptr;
  };
  // Makes `s` the last step of the path while it lives.
  struct Step {
    Step(Decoder& d, Segment& s) : d(d) {
      s.parent = d.top;
      d.top = &s;
    }
    ~Step() { d.top = d.top->parent; }
    Decoder& d;
  };

  bool enter();
  void leave() { --depth; }
  // Ends a walk over the tree that cannot give what the careful read gives; the
  // document is read again that way.
  void giveUp() {
    broken = true;
    unsure = true;
  }
  int kind(Input& in);  // a Value::Kind, or -1 after noting malformed JSON
  std::optional<int64_t> heldInteger(Input& in);
  bool readNull(Input& in);
  // Whether the value (a string, or any value for raw text) holds masked bytes; then
  // notes malformed JSON.
  bool isMasked(Input& in);
  bool holdsMasked(const char* begin, size_t length) const;
  void notUtf8();
  void skipString(Input& in);
  std::optional<std::string_view> numberToken(Input& in);
  std::string describe(Input& in, int kind);
  void mismatch(Input& in, int kind, std::string_view want);
  std::string pathText() const;

  std::string_view rootName;
  bool lenient;                     // mismatches are not failures
  const char* bufferEnd;            // end of the text being walked
  std::vector<const char*> masked;  // see SetMasked
  Segment* top = nullptr;           // the last step of the path; null at the top level
  std::optional<Error> firstFailure;
  bool broken = false;  // malformed JSON was met; the walk stops
  int depth = 0;
  bool tree = false;          // the walk is over the parsed tree
  std::string_view treeText;  // the text of the tree
  // Whether treeText holds no escape, so that a string's raw text is its content
  // between quote characters; found when first needed.
  std::optional<bool> plain;
  std::optional<bool> minusZero;  // see mayHoldMinusZero
  bool unsure = false;            // see giveUp
  std::string rawText;            // a raw text given by a walk over the tree
};

}  // namespace lumo::json
