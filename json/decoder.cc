// The walk over one document: finding the first value's extent, parsing it with
// simdjson's on-demand parser, and reading every value by the common rules.
#include <simdjson.h>

#include <cstring>
#include <utility>

#include "json/codec.h"
#include "json/text.h"

namespace lumo::json {

namespace od = simdjson::ondemand;

class Input {
 public:
  explicit Input(od::value v) : value(std::move(v)) {}
  od::value value;
};

namespace {

// Deeper documents are refused, which bounds the recursion of every walk.
constexpr int maxDepth = 1000;

enum Kind : int { kindNull, kindBool, kindNumber, kindString, kindArray, kindObject };

const char* kindName(int kind) {
  switch (kind) {
    case kindNull:
      return "null";
    case kindBool:
      return "boolean";
    case kindNumber:
      return "number";
    case kindString:
      return "string";
    case kindArray:
      return "array";
    default:
      return "object";
  }
}

std::string_view describeError(simdjson::error_code e) {
  switch (e) {
    case simdjson::TAPE_ERROR:
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
      return "a missing or superfluous comma, colon, bracket or brace";
    case simdjson::NUMBER_ERROR:
      return "an invalid number";
    case simdjson::STRING_ERROR:
      return "an invalid escape sequence in a string";
    case simdjson::UNESCAPED_CHARS:
      return "a control character inside a string";
    case simdjson::UNCLOSED_STRING:
      return "a string that is never closed";
    case simdjson::UTF8_ERROR:
      return "text that is not valid UTF-8";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
    case simdjson::INCORRECT_TYPE:
      return "an invalid literal";
    case simdjson::DEPTH_ERROR:
      return "nesting that is too deep";
    case simdjson::EMPTY:
      return "no value";
    default:
      return simdjson::error_message(e);
  }
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && isSpace(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

void Decoder::Fail(Error error) {
  if (!failure_) {
    failure_ = std::move(error);
  }
}

std::string Decoder::pathText() const {
  std::string out(rootName_);
  for (const Segment& s : path_) {
    if (s.isIndex) {
      out += fmt::format("[{}]", s.index);
    } else {
      if (!out.empty()) {
        out += '.';
      }
      out += s.key;
    }
  }
  return out;
}

void Decoder::malformed(std::string_view what) {
  if (broken_) {
    return;
  }
  broken_ = true;
  std::string where = pathText();
  // Malformed JSON wins over any mismatch noted before it.
  failure_ = where.empty() ? Errorf("json: malformed JSON: %s", what)
                           : Errorf("json: malformed JSON at %s: %s", where, what);
}

void Decoder::malformed(int simdjsonError) {
  malformed(describeError(static_cast<simdjson::error_code>(simdjsonError)));
}

bool Decoder::enter() {
  if (++depth_ > maxDepth) {
    malformed("nesting deeper than 1000 levels");
    return false;
  }
  return true;
}

int Decoder::kind(Input& in) {
  od::json_type t;
  if (auto e = in.value.type().get(t)) {
    malformed(e);
    return -1;
  }
  switch (t) {
    case od::json_type::array:
      return kindArray;
    case od::json_type::object:
      return kindObject;
    case od::json_type::number:
      return kindNumber;
    case od::json_type::string:
      return kindString;
    case od::json_type::boolean:
      return kindBool;
    case od::json_type::null:
      return kindNull;
  }
  malformed("an unexpected character");
  return -1;
}

bool Decoder::readNull(Input& in) {
  bool isNull = false;
  if (auto e = in.value.is_null().get(isNull)) {
    malformed(e);
    return false;
  }
  if (!isNull) {
    malformed("an invalid literal");
    return false;
  }
  return true;
}

std::optional<std::string_view> Decoder::numberToken(Input& in) {
  std::string_view token = trimRight(in.value.raw_json_token());
  if (numberLength(token) != token.size()) {
    malformed("an invalid number");
    return std::nullopt;
  }
  return token;
}

std::string Decoder::describe(Input& in, int kind) {
  if (kind == kindNumber) {
    std::string_view token = trimRight(in.value.raw_json_token());
    if (token.size() > 40) {
      return "number";
    }
    return fmt::format("number {}", token);
  }
  return kindName(kind);
}

void Decoder::mismatch(Input& in, int kind, std::string_view want) {
  if (!failure_) {
    std::string got = describe(in, kind);
    std::string where = pathText();
    failure_ = where.empty() ? Errorf("json: cannot read %s into %s", got, want)
                             : Errorf("json: cannot read %s into %s at %s", got, want, where);
  }
  skip(in);
}

void Decoder::skip(Input& in) {
  if (broken_) {
    return;
  }
  switch (kind(in)) {
    case kindNull:
      readNull(in);
      return;
    case kindBool: {
      bool b = false;
      if (auto e = in.value.get_bool().get(b)) {
        malformed(e);
      }
      return;
    }
    case kindNumber:
      numberToken(in);
      return;
    case kindString: {
      std::string_view s;
      if (auto e = in.value.get_string().get(s)) {
        malformed(e);
      }
      return;
    }
    case kindArray:
      readArray(in, nullptr, nullptr, nullptr);
      return;
    case kindObject:
      readMembers(in, nullptr, [](Decoder& d, Input& in, std::string_view, void*) { d.skip(in); });
      return;
    default:
      return;
  }
}

void Decoder::Read(Input& in, std::string& out) {
  if (broken_) {
    return;
  }
  int k = kind(in);
  if (k == kindString) {
    std::string_view s;
    if (auto e = in.value.get_string().get(s)) {
      malformed(e);
      return;
    }
    out.assign(s);
  } else if (k == kindNull) {
    readNull(in);
  } else if (k >= 0) {
    mismatch(in, k, "string");
  }
}

void Decoder::Read(Input& in, int64_t& out) {
  if (broken_) {
    return;
  }
  int k = kind(in);
  if (k == kindNumber) {
    std::optional<std::string_view> token = numberToken(in);
    if (!token) {
      return;
    }
    int64_t v = 0;
    if (token->find_first_of(".eE") != std::string_view::npos ||
        in.value.get_int64().get(v) != simdjson::SUCCESS) {
      mismatch(in, k, "integer");
      return;
    }
    out = v;
  } else if (k == kindNull) {
    readNull(in);
  } else if (k >= 0) {
    mismatch(in, k, "integer");
  }
}

void Decoder::Read(Input& in, double& out) {
  if (broken_) {
    return;
  }
  int k = kind(in);
  if (k == kindNumber) {
    if (!numberToken(in)) {
      return;
    }
    double v = 0;
    if (in.value.get_double().get(v) != simdjson::SUCCESS) {
      mismatch(in, k, "number");
      return;
    }
    out = v;
  } else if (k == kindNull) {
    readNull(in);
  } else if (k >= 0) {
    mismatch(in, k, "number");
  }
}

void Decoder::Read(Input& in, bool& out) {
  if (broken_) {
    return;
  }
  int k = kind(in);
  if (k == kindBool) {
    bool v = false;
    if (auto e = in.value.get_bool().get(v)) {
      malformed(e);
      return;
    }
    out = v;
  } else if (k == kindNull) {
    readNull(in);
  } else if (k >= 0) {
    mismatch(in, k, "boolean");
  }
}

void Decoder::Read(Input& in, Empty&) {
  if (broken_) {
    return;
  }
  int k = kind(in);
  if (k == kindObject || k == kindNull) {
    skip(in);
  } else if (k >= 0) {
    mismatch(in, k, "object");
  }
}

void Decoder::Read(Input& in, std::map<std::string, Value>& out) {
  readMembers(in, &out, [](Decoder& d, Input& in, std::string_view key, void* map) {
    d.readAny(in, (*static_cast<std::map<std::string, Value>*>(map))[std::string(key)]);
  });
}

void Decoder::Read(Input& in, Value& out) {
  if (broken_) {
    return;
  }
  readAny(in, out);
}

void Decoder::readAny(Input& in, Value& out) {
  int k = kind(in);
  switch (k) {
    case kindNull:
      if (readNull(in)) {
        out = Value{};
      }
      return;
    case kindBool: {
      bool b = false;
      if (auto e = in.value.get_bool().get(b)) {
        malformed(e);
        return;
      }
      out = Value{};
      out.kind = Value::Kind_BOOL;
      out.boolean = b;
      return;
    }
    case kindNumber: {
      if (!numberToken(in)) {
        return;
      }
      double v = 0;
      if (in.value.get_double().get(v) != simdjson::SUCCESS) {
        mismatch(in, k, "number");
        return;
      }
      out = Value{};
      out.kind = Value::Kind_NUMBER;
      out.number = v;
      return;
    }
    case kindString: {
      std::string_view s;
      if (auto e = in.value.get_string().get(s)) {
        malformed(e);
        return;
      }
      out = Value{};
      out.kind = Value::Kind_STRING;
      out.text.assign(s);
      return;
    }
    case kindArray: {
      out = Value{};
      out.kind = Value::Kind_ARRAY;
      readArray(in, &out.array, nullptr, [](Decoder& d, Input& in, void* list) {
        d.readAny(in, static_cast<std::vector<Value>*>(list)->emplace_back());
      });
      return;
    }
    case kindObject: {
      out = Value{};
      out.kind = Value::Kind_OBJECT;
      readMembers(in, &out.object, [](Decoder& d, Input& in, std::string_view key, void* members) {
        auto& m = static_cast<std::vector<Member>*>(members)->emplace_back();
        m.name.assign(key);
        d.readAny(in, m.value);
      });
      return;
    }
    default:
      return;
  }
}

void Decoder::readArray(Input& in, void* list, void (*clear)(void*), ElementFn element) {
  if (broken_) {
    return;
  }
  int k = kind(in);
  if (k == kindNull && element != nullptr) {
    readNull(in);
    return;
  }
  if (k != kindArray) {
    if (k >= 0) {
      mismatch(in, k, "array");
    }
    return;
  }
  if (!enter()) {
    return;
  }
  od::array array;
  if (auto e = in.value.get_array().get(array)) {
    malformed(e);
    leave();
    return;
  }
  if (clear != nullptr) {
    clear(list);
  }
  size_t index = 0;
  for (auto result : array) {
    od::value v;
    if (auto e = std::move(result).get(v)) {
      malformed(e);
      break;
    }
    path_.push_back(Segment{std::string_view(), index++, true});
    Input child(std::move(v));
    if (element != nullptr) {
      element(*this, child, list);
    } else {
      skip(child);
    }
    path_.pop_back();
    if (broken_) {
      break;
    }
  }
  leave();
}

void Decoder::readMembers(Input& in, void* ctx, MemberFn member) {
  if (broken_) {
    return;
  }
  int k = kind(in);
  if (k == kindNull) {
    readNull(in);
    return;
  }
  if (k != kindObject) {
    if (k >= 0) {
      mismatch(in, k, "object");
    }
    return;
  }
  if (!enter()) {
    return;
  }
  od::object object;
  if (auto e = in.value.get_object().get(object)) {
    malformed(e);
    leave();
    return;
  }
  for (auto result : object) {
    od::field field;
    if (auto e = std::move(result).get(field)) {
      malformed(e);
      break;
    }
    std::string_view key;
    if (auto e = field.unescaped_key().get(key)) {
      malformed(e);
      break;
    }
    path_.push_back(Segment{key, 0, false});
    Input child(std::move(field.value()));
    member(*this, child, key, ctx);
    path_.pop_back();
    if (broken_) {
      break;
    }
  }
  leave();
}

namespace {

struct ObjectContext {
  void* record;
  const char* fields;  // Field<R> entries, `stride` bytes apart; each starts with its key
  size_t count;
  size_t stride;
  void (*read)(Decoder&, Input&, void* record, const void* field);
};

const std::string_view& fieldKey(const ObjectContext& c, size_t i) {
  return *reinterpret_cast<const std::string_view*>(c.fields + i * c.stride);
}

}  // namespace

void Decoder::readObject(Input& in, void* record, const void* fields, size_t count, size_t stride,
                         FieldFn read) {
  ObjectContext c{record, static_cast<const char*>(fields), count, stride, read};
  readMembers(in, &c, [](Decoder& d, Input& in, std::string_view key, void* ctx) {
    const ObjectContext& c = *static_cast<const ObjectContext*>(ctx);
    int i = matchKey(key, c.count, [&c](size_t i) { return fieldKey(c, i); });
    if (i < 0) {
      d.skip(in);
      return;
    }
    // The path names the field by its declared key.
    d.path_.back().key = fieldKey(c, static_cast<size_t>(i));
    c.read(d, in, c.record, c.fields + static_cast<size_t>(i) * c.stride);
  });
}

std::optional<std::string_view> Decoder::RawText(Input& in) {
  if (broken_) {
    return std::nullopt;
  }
  const char* start = in.value.raw_json_token().data();
  int k = kind(in);
  std::string_view token = trimRight(in.value.raw_json_token());
  switch (k) {
    case kindArray:
    case kindObject:
      token = std::string_view(start, valueLength(std::string_view(start, bufferEnd_ - start)));
      break;
    case kindNull:
    case kindBool:
    case kindNumber:
    case kindString:
      break;
    default:
      return std::nullopt;
  }
  skip(in);
  if (broken_) {
    return std::nullopt;
  }
  return token;
}

std::optional<Error> ReadDocument(std::string_view text, Extent extent, Decoder& d,
                                  void (*read)(Decoder& d, Input& in, void* out), void* out) {
  size_t begin = skipSpace(text, 0);
  if (begin == text.size()) {
    return Error{"json: malformed JSON: no value (the text is empty or only white space)"};
  }
  size_t length = valueLength(text.substr(begin));
  if (length == 0) {
    return Errorf("json: malformed JSON: invalid character %s at byte %d looking for a value",
                  quoteChar(text[begin]), begin);
  }
  size_t end = begin + length;
  if (extent == Extent_WHOLE) {
    size_t rest = skipSpace(text, end);
    if (rest != text.size()) {
      return Errorf("json: malformed JSON: invalid character %s at byte %d after the value",
                    quoteChar(text[rest]), rest);
    }
  }

  // The value is parsed inside brackets, so that a bare scalar is an array element like
  // any other value and its end is checked the same way.
  simdjson::padded_string buffer(length + 2);
  char* data = buffer.data();
  data[0] = '[';
  std::memcpy(data + 1, text.data() + begin, length);
  data[length + 1] = ']';
  d.bufferEnd_ = data + length + 2;

  od::parser parser;
  od::document doc;
  if (auto e = parser.iterate(buffer).get(doc)) {
    d.malformed(e);
    return d.failure_;
  }
  od::array array;
  if (auto e = doc.get_array().get(array)) {
    d.malformed(e);
    return d.failure_;
  }
  bool first = true;
  for (auto result : array) {
    od::value v;
    if (auto e = std::move(result).get(v)) {
      d.malformed(e);
      break;
    }
    if (!first) {
      d.malformed("more than one value");
      break;
    }
    first = false;
    Input in(std::move(v));
    read(d, in, out);
    if (d.broken_) {
      break;
    }
  }
  return d.failure_;
}

}  // namespace lumo::json
