#include "json/decoder.h"

#include <cmath>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "json/text.h"
#include "text/printable.h"

namespace lumo::json {

namespace od = simdjson::ondemand;

namespace {

// Deeper documents are refused, which bounds the recursion of every walk.
constexpr int maxDepth = 1000;

const char* kindName(int kind) {
  switch (kind) {
    case Value::Kind_NULL:
      return "null";
    case Value::Kind_BOOL:
      return "boolean";
    case Value::Kind_NUMBER:
      return "number";
    case Value::Kind_STRING:
      return "string";
    case Value::Kind_ARRAY:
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

// Empties `v` and gives it `kind`. Clearing keeps the work small for the usual target,
// a value that is empty already.
Value& fresh(Value& v, Value::Kind kind) {
  v.kind = kind;
  v.boolean = false;
  v.number = 0;
  v.text.clear();
  v.array.clear();
  v.object.clear();
  return v;
}

// Copies `e`, a value of the parsed tree inside `depth` arrays and objects, into `out`.
// False, with `out` partly copied, for nesting deeper than maxDepth, and for a 0 that
// may have been written -0 (`minusZero`, asked only then).
template <typename MinusZero>
bool copyTree(simdjson::dom::element e, Value& out, int depth, MinusZero& minusZero) {
  using Type = simdjson::dom::element_type;
  switch (e.type()) {
    case Type::ARRAY: {
      simdjson::dom::array array;
      if (++depth > maxDepth || e.get_array().get(array) != simdjson::SUCCESS) {
        return false;
      }
      fresh(out, Value::Kind_ARRAY).array.reserve(array.size());
      for (simdjson::dom::element element : array) {
        if (!copyTree(element, out.array.emplace_back(), depth, minusZero)) {
          return false;
        }
      }
      return true;
    }
    case Type::OBJECT: {
      simdjson::dom::object object;
      if (++depth > maxDepth || e.get_object().get(object) != simdjson::SUCCESS) {
        return false;
      }
      fresh(out, Value::Kind_OBJECT).object.reserve(object.size());
      for (simdjson::dom::key_value_pair field : object) {
        Member& m = out.object.emplace_back();
        m.name.assign(field.key);
        if (!copyTree(field.value, m.value, depth, minusZero)) {
          return false;
        }
      }
      return true;
    }
    case Type::STRING:
      fresh(out, Value::Kind_STRING).text.assign(e.get_string().value_unsafe());
      return true;
    case Type::BOOL:
      fresh(out, Value::Kind_BOOL).boolean = e.get_bool().value_unsafe();
      return true;
    case Type::NULL_VALUE:
      fresh(out, Value::Kind_NULL);
      return true;
    default:
      fresh(out, Value::Kind_NUMBER).number = e.get_double().value_unsafe();
      return out.number != 0 || !e.is_int64() || !minusZero();
  }
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && detail::isSpace(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

void Decoder::Fail(Error error) {
  if (tree) {
    giveUp();
    return;
  }
  if (!firstFailure) {
    firstFailure = std::move(error);
  }
}

std::string Decoder::pathText() const {
  std::vector<const Segment*> steps;
  for (const Segment* s = top; s != nullptr; s = s->parent) {
    steps.push_back(s);
  }
  std::string out(rootName);
  for (auto s = steps.rbegin(); s != steps.rend(); ++s) {
    if ((*s)->isIndex) {
      out += fmt::format("[{}]", (*s)->index);
    } else {
      if (!out.empty()) {
        out += '.';
      }
      // A key comes from the document: cut, as any value in a message.
      out += text::Printable((*s)->key);
    }
  }
  return out;
}

void Decoder::Malformed(std::string_view what) {
  if (tree) {
    giveUp();
  }
  if (broken) {
    return;
  }
  broken = true;
  std::string where = pathText();
  // Malformed JSON wins over any mismatch noted before it.
  firstFailure = where.empty() ? Errorf("json: malformed JSON: %s", what)
                               : Errorf("json: malformed JSON at %s: %s", where, what);
}

void Decoder::Malformed(simdjson::error_code e) {
  Malformed(describeError(e));
}

void Decoder::notUtf8() {
  if (!broken) {
    broken = true;
    firstFailure = Error{"json: malformed JSON: text that is not valid UTF-8"};
  }
}

bool Decoder::holdsMasked(const char* begin, size_t length) const {
  auto at = std::lower_bound(masked.begin(), masked.end(), begin);
  return at != masked.end() && *at < begin + length;
}

bool Decoder::isMasked(Input& in) {
  const char* start = in.value.raw_json_token().data();
  if (!holdsMasked(start, detail::valueLength(std::string_view(start, bufferEnd - start)))) {
    return false;
  }
  notUtf8();
  return true;
}

bool Decoder::mayHoldMinusZero() {
  if (!minusZero) {
    minusZero = detail::MayHoldMinusZero(treeText);
  }
  return *minusZero;
}

void Decoder::KeepMemberName() {
  if (top != nullptr && top->badKey) {
    if (masked.empty()) {
      Malformed(simdjson::STRING_ERROR);
    } else {
      notUtf8();
    }
  }
}

// A skipped string is taken as far as its quote characters and its escapes' syntax.
void Decoder::skipString(Input& in) {
  // The token runs from the opening quote to the next token, white space included.
  std::string_view token = trimRight(in.value.raw_json_token());
  if (token.size() < 2 || !detail::EscapesAreWellFormed(token.substr(1, token.size() - 2))) {
    Malformed(simdjson::STRING_ERROR);
  }
}

bool Decoder::enter() {
  if (++depth > maxDepth) {
    Malformed("nesting deeper than 1000 levels");
    return false;
  }
  return true;
}

int Decoder::kind(Input& in) {
  if (in.held != nullptr) {
    return in.held->kind;
  }
  if (in.parsed) {
    switch (in.element.type()) {
      case simdjson::dom::element_type::ARRAY:
        return Value::Kind_ARRAY;
      case simdjson::dom::element_type::OBJECT:
        return Value::Kind_OBJECT;
      case simdjson::dom::element_type::STRING:
        return Value::Kind_STRING;
      case simdjson::dom::element_type::BOOL:
        return Value::Kind_BOOL;
      case simdjson::dom::element_type::NULL_VALUE:
        return Value::Kind_NULL;
      default:
        return Value::Kind_NUMBER;
    }
  }
  od::json_type t;
  if (auto e = in.value.type().get(t)) {
    Malformed(e);
    return -1;
  }
  switch (t) {
    case od::json_type::array:
      return Value::Kind_ARRAY;
    case od::json_type::object:
      return Value::Kind_OBJECT;
    case od::json_type::number:
      return Value::Kind_NUMBER;
    case od::json_type::string:
      return Value::Kind_STRING;
    case od::json_type::boolean:
      return Value::Kind_BOOL;
    case od::json_type::null:
      return Value::Kind_NULL;
  }
  Malformed("an unexpected character");
  return -1;
}

bool Decoder::readNull(Input& in) {
  if (in.held != nullptr || in.parsed) {
    return true;
  }
  bool isNull = false;
  if (auto e = in.value.is_null().get(isNull)) {
    Malformed(e);
    return false;
  }
  if (!isNull) {
    Malformed("an invalid literal");
    return false;
  }
  return true;
}

std::optional<std::string_view> Decoder::numberToken(Input& in) {
  std::string_view token = trimRight(in.value.raw_json_token());
  if (detail::numberLength(token) != token.size()) {
    Malformed("an invalid number");
    return std::nullopt;
  }
  return token;
}

std::optional<int64_t> Decoder::heldInteger(Input& in) {
  double v = in.held->number;
  // Whole numbers in [-2^63, 2^63); every such double converts exactly, and the
  // conversion of any other in that range drops a fraction.
  if (v >= -9223372036854775808.0 && v < 9223372036854775808.0 &&
      static_cast<double>(static_cast<int64_t>(v)) == v) {
    return static_cast<int64_t>(v);
  }
  mismatch(in, Value::Kind_NUMBER, "integer");
  return std::nullopt;
}

std::string Decoder::describe(Input& in, int kind) {
  if (kind == Value::Kind_NUMBER && in.held != nullptr) {
    return fmt::format("number {}", in.held->number);
  }
  if (kind == Value::Kind_NUMBER) {
    std::string_view token = trimRight(in.value.raw_json_token());
    if (token.size() > 40) {
      return "number";
    }
    return fmt::format("number {}", token);
  }
  return kindName(kind);
}

void Decoder::mismatch(Input& in, int kind, std::string_view want) {
  if (tree && !lenient) {
    giveUp();
    return;
  }
  if (!firstFailure && !lenient) {
    std::string got = describe(in, kind);
    std::string where = pathText();
    firstFailure = where.empty() ? Errorf("json: cannot read %s into %s", got, want)
                                 : Errorf("json: cannot read %s into %s at %s", got, want, where);
  }
  Skip(in);
}

template <typename Element>
bool Decoder::ReadArray(Input& in, Element element) {
  if (broken) {
    return false;
  }
  int k = kind(in);
  if (k == Value::Kind_NULL) {
    readNull(in);
    return false;
  }
  if (k != Value::Kind_ARRAY) {
    if (k >= 0) {
      mismatch(in, k, "array");
    }
    return false;
  }
  if (!enter()) {
    return false;
  }
  if (in.held != nullptr) {
    for (size_t index = 0; index < in.held->array.size() && !broken; ++index) {
      Segment s{std::string_view(), index, true};
      Step step(*this, s);
      Input child(in.held->array[index]);
      element(child);
    }
    leave();
    return true;
  }
  if (simdjson::dom::array array;
      in.parsed && in.element.get_array().get(array) == simdjson::SUCCESS) {
    // A walk over the tree keeps no path: it gives up where a path would be shown.
    for (simdjson::dom::element e : array) {
      Input child(e);
      element(child);
      if (broken) {
        break;
      }
    }
    leave();
    return true;
  }
  od::array array;
  if (auto e = in.value.get_array().get(array)) {
    Malformed(e);
    leave();
    return false;
  }
  size_t index = 0;
  for (auto result : array) {
    od::value v;
    if (auto e = std::move(result).get(v)) {
      Malformed(e);
      break;
    }
    Segment s{std::string_view(), index++, true};
    Step step(*this, s);
    Input child(std::move(v));
    element(child);
    if (broken) {
      break;
    }
  }
  leave();
  return true;
}

template <typename Member>
void Decoder::ReadMembers(Input& in, Member member) {
  if (broken) {
    return;
  }
  int k = kind(in);
  if (k == Value::Kind_NULL) {
    readNull(in);
    return;
  }
  if (k != Value::Kind_OBJECT) {
    if (k >= 0) {
      mismatch(in, k, "object");
    }
    return;
  }
  if (!enter()) {
    return;
  }
  if (in.held != nullptr) {
    for (size_t i = 0; i < in.held->object.size() && !broken; ++i) {
      const auto& m = in.held->object[i];
      Segment s{m.name, 0, false};
      Step step(*this, s);
      Input child(m.value);
      member(child, std::string_view(m.name));
    }
    leave();
    return;
  }
  if (simdjson::dom::object object;
      in.parsed && in.element.get_object().get(object) == simdjson::SUCCESS) {
    for (simdjson::dom::key_value_pair field : object) {
      Input child(field.value);
      member(child, field.key);
      if (broken) {
        break;
      }
    }
    leave();
    return;
  }
  od::object object;
  if (auto e = in.value.get_object().get(object)) {
    Malformed(e);
    leave();
    return;
  }
  for (auto result : object) {
    od::field field;
    if (auto e = std::move(result).get(field)) {
      Malformed(e);
      break;
    }
    // A name that cannot be kept (a lone surrogate escape, bytes that are not UTF-8)
    // is given raw: it matches no field, and a read that keeps names fails on it.
    // The parser has seen the closing quote; a name is short enough to walk to it.
    const char* rawKey = field.key().raw();
    const char* keyEnd = rawKey;
    while (*keyEnd != '"') {
      keyEnd += *keyEnd == '\\' ? 2 : 1;
    }
    std::string_view key(rawKey, static_cast<size_t>(keyEnd - rawKey));
    bool badKey = !masked.empty() && holdsMasked(rawKey, key.size());
    if (!badKey && key.find('\\') != std::string_view::npos &&
        field.unescaped_key().get(key) != simdjson::SUCCESS) {
      if (!detail::EscapesAreWellFormed(key)) {
        Malformed(simdjson::STRING_ERROR);
        break;
      }
      badKey = true;
    }
    Segment s{key, 0, false, badKey};
    Step step(*this, s);
    Input child(std::move(field.value()));
    member(child, key);
    if (broken) {
      break;
    }
  }
  leave();
}

void Decoder::Skip(Input& in) {
  // A held value and the parsed tree need no validation.
  if (broken || in.held != nullptr || in.parsed) {
    return;
  }
  switch (kind(in)) {
    case Value::Kind_NULL:
      readNull(in);
      return;
    case Value::Kind_BOOL:
      Boolean(in);
      return;
    case Value::Kind_NUMBER:
      numberToken(in);
      return;
    case Value::Kind_STRING:
      skipString(in);
      return;
    case Value::Kind_ARRAY:
      ReadArray(in, [this](Input& element) { Skip(element); });
      return;
    case Value::Kind_OBJECT:
      ReadMembers(in, [this](Input& value, std::string_view) { Skip(value); });
      return;
    default:
      return;
  }
}

void Decoder::ReadAny(Input& in, Value& out) {
  if (broken) {
    return;
  }
  if (in.held != nullptr) {
    out = *in.held;
    return;
  }
  if (in.parsed) {
    auto minusZero = [this] { return mayHoldMinusZero(); };
    if (!copyTree(in.element, out, depth, minusZero)) {
      giveUp();
    }
    return;
  }
  switch (kind(in)) {
    case Value::Kind_NULL:
      if (readNull(in)) {
        fresh(out, Value::Kind_NULL);
      }
      return;
    case Value::Kind_BOOL:
      if (std::optional<bool> b = Boolean(in)) {
        fresh(out, Value::Kind_BOOL).boolean = *b;
      }
      return;
    case Value::Kind_NUMBER:
      if (std::optional<double> n = Number(in)) {
        fresh(out, Value::Kind_NUMBER).number = *n;
      }
      return;
    case Value::Kind_STRING:
      if (std::optional<std::string_view> s = String(in)) {
        fresh(out, Value::Kind_STRING).text.assign(*s);
      }
      return;
    case Value::Kind_ARRAY:
      fresh(out, Value::Kind_ARRAY);
      ReadArray(in, [this, &out](Input& element) { ReadAny(element, out.array.emplace_back()); });
      return;
    case Value::Kind_OBJECT:
      fresh(out, Value::Kind_OBJECT);
      ReadMembers(in, [this, &out](Input& value, std::string_view key) {
        KeepMemberName();
        Member& m = out.object.emplace_back();
        m.name.assign(key);
        ReadAny(value, m.value);
      });
      return;
    default:
      return;
  }
}

std::optional<std::string_view> Decoder::RawText(Input& in) {
  if (broken) {
    return std::nullopt;
  }
  if (in.held != nullptr) {
    Fail(Error{"json: a value held in memory has no raw text"});
    return std::nullopt;
  }
  if (in.parsed) {
    // Without escapes a string stands in the text as its content between quotes.
    std::string_view s;
    if (!plain) {
      plain = treeText.find('\\') == std::string_view::npos;
    }
    if (!*plain || in.element.get_string().get(s) != simdjson::SUCCESS) {
      giveUp();
      return std::nullopt;
    }
    rawText.assign(1, '"').append(s).push_back('"');
    return rawText;
  }
  const char* start = in.value.raw_json_token().data();
  int k = kind(in);
  std::string_view token = trimRight(in.value.raw_json_token());
  switch (k) {
    case Value::Kind_ARRAY:
    case Value::Kind_OBJECT:
      token =
          std::string_view(start, detail::valueLength(std::string_view(start, bufferEnd - start)));
      break;
    case Value::Kind_NULL:
    case Value::Kind_BOOL:
    case Value::Kind_NUMBER:
    case Value::Kind_STRING:
      break;
    default:
      return std::nullopt;
  }
  if (!masked.empty() && holdsMasked(token.data(), token.size())) {
    notUtf8();
    return std::nullopt;
  }
  Skip(in);
  if (broken) {
    return std::nullopt;
  }
  return token;
}

void Read(Decoder& d, Input& in, std::string& out) {
  d.ReadScalar(in, Value::Kind_STRING, "string", [&] {
    if (std::optional<std::string_view> s = d.String(in)) {
      out.assign(*s);
    }
  });
}

void Read(Decoder& d, Input& in, int64_t& out) {
  d.ReadScalar(in, Value::Kind_NUMBER, "integer", [&] {
    if (std::optional<int64_t> v = d.Integer(in)) {
      out = *v;
    }
  });
}

void Read(Decoder& d, Input& in, double& out) {
  d.ReadScalar(in, Value::Kind_NUMBER, "number", [&] {
    if (std::optional<double> v = d.Number(in)) {
      out = *v;
    }
  });
}

void Read(Decoder& d, Input& in, bool& out) {
  d.ReadScalar(in, Value::Kind_BOOL, "boolean", [&] {
    if (std::optional<bool> v = d.Boolean(in)) {
      out = *v;
    }
  });
}

void Read(Decoder& d, Input& in, Empty&) {
  d.ReadScalar(in, Value::Kind_OBJECT, "object", [&] { d.Skip(in); });
}

void Read(Decoder& d, Input& in, Value& out) {
  d.ReadAny(in, out);
}

void Read(Decoder& d, Input& in, std::map<std::string, Value>& out) {
  d.ReadMembers(in, [&d, &out](Input& value, std::string_view key) {
    d.KeepMemberName();
    if (d.IsBroken()) {
      return;
    }
    d.ReadAny(value, out[std::string(key)]);
  });
}

size_t detail::ElementCount(const Input& in) {
  simdjson::dom::array array;
  if (in.held != nullptr) {
    return in.held->array.size();
  }
  return in.parsed && in.element.get_array().get(array) == simdjson::SUCCESS ? array.size() : 0;
}

bool detail::ReadArray(Decoder& d, Input& in, FunctionRef<void(Input& element)> element) {
  return d.ReadArray(in, element);
}

namespace {

// An ASCII name matches a key exactly, or ignoring the case of ASCII letters, only when
// both are as long and their first, middle and last bytes are alike but for the case of
// letters: those make the slot where a name's chain of slots starts.
size_t firstSlot(std::string_view k) {
  auto folded = [](char c) { return uint32_t{static_cast<unsigned char>(c | 0x20)}; };
  uint32_t h = k.empty() ? 0
                         : (static_cast<uint32_t>(k.size()) * 131 + folded(k[0]) * 31 +
                            folded(k[k.size() / 2]) * 7 + folded(k.back())) *
                               0x9E3779B1u;
  return h >> 25;
}
static_assert(detail::KeyTable::slotCount == 128);

bool sameAsciiLetters(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x != y && ((x | 0x20) != (y | 0x20) || (x | 0x20) < 'a' || (x | 0x20) > 'z')) {
      return false;
    }
  }
  return true;
}

// The index of the key that `name` matches, as detail::matchKey finds it.
int findKey(const detail::KeyTable& table, std::span<const std::string_view> keys,
            std::string_view name) {
  if (!table.usable) {
    return detail::matchKey(name, keys);
  }
  // Every key that an ASCII name matches stands in its chain: the exact one, else the
  // first that ignores letter case. A name of other bytes may match a key of another
  // length by the rules of Unicode letter case, which are asked when none is exact.
  size_t folded = keys.size();
  for (size_t s = firstSlot(name); table.slots[s] != 0; s = (s + 1) % table.slotCount) {
    size_t i = table.slots[s] - 1U;
    if (keys[i].size() != name.size()) {
      continue;
    }
    if (detail::sameBytes(keys[i], name)) {
      return static_cast<int>(i);
    }
    if (i < folded && sameAsciiLetters(keys[i], name)) {
      folded = i;
    }
  }
  if (!std::all_of(name.begin(), name.end(),
                   [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return detail::matchFoldedKey(name, keys);
  }
  return folded < keys.size() ? static_cast<int>(folded) : -1;
}

}  // namespace

detail::KeyTable detail::MakeKeyTable(std::span<const std::string_view> keys) {
  KeyTable table;
  if (keys.size() > KeyTable::maxKeys) {
    return table;
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    size_t s = firstSlot(keys[i]);
    while (table.slots[s] != 0) {
      s = (s + 1) % KeyTable::slotCount;
    }
    table.slots[s] = static_cast<uint8_t>(i + 1);
  }
  table.usable = true;
  return table;
}

void ReadObject(Decoder& d, Input& in, std::span<const std::string_view> keys,
                detail::FunctionRef<void(Input& value, size_t key)> read) {
  detail::ReadObject(d, in, keys, nullptr, read);
}

void detail::ReadObject(Decoder& d, Input& in, std::span<const std::string_view> keys,
                        const KeyTable* table, FunctionRef<void(Input& value, size_t key)> read) {
  // The table, made when a name first needs it.
  std::optional<KeyTable> made;
  // Members mostly come in the order of the keys: the key after the last one matched is
  // tried first. The keys are distinct, so an exact match there is the first one.
  size_t next = 0;
  d.ReadMembers(in, [&](Input& value, std::string_view key) {
    int i = -1;
    if (next < keys.size() && detail::sameBytes(keys[next], key)) {
      i = static_cast<int>(next);
    } else {
      if (table == nullptr) {
        table = &made.emplace(MakeKeyTable(keys));
      }
      i = findKey(*table, keys, key);
    }
    if (i < 0) {
      d.Skip(value);
      return;
    }
    next = static_cast<size_t>(i) + 1;
    // The path names the field by its declared key.
    d.NameMember(keys[next - 1]);
    read(value, next - 1);
  });
}

std::optional<std::string_view> ReadRawText(Decoder& d, Input& in) {
  return d.RawText(in);
}

void Fail(Decoder& d, Error error) {
  d.Fail(std::move(error));
}

namespace {

// The parser of one thread and its copy of the text, kept from one document to the next
// so that reading again and again (a session each second) allocates nothing. What they
// keep is that of the largest document parsed, up to keptBytes (the tree takes about
// fourteen times a document's size); a larger one, and a read that starts inside
// another's walk, get their own. A document beyond treeBytes is read the careful way
// alone, which takes less than half that memory.
struct TreeParser {
  simdjson::dom::parser parser;
  std::string text;
  bool busy = false;
};
constexpr size_t keptBytes = size_t{64} << 10;
constexpr size_t treeBytes = size_t{1} << 20;

// Walks the parsed tree of `value`, a document without white space around it, with
// `read`. Whether that read is done: it is not when the parser refuses the text (more
// than one value among them) or when the walk gave up.
bool walkTree(std::string_view value, std::string_view rootName, Strictness strictness,
              detail::FunctionRef<void(Decoder& d, Input& in)> read) {
  // A value starts with an ASCII character; the parser may pass over a byte-order mark.
  if (static_cast<unsigned char>(value.front()) >= 0x80 || value.size() > treeBytes) {
    return false;
  }
  thread_local TreeParser kept;
  std::optional<TreeParser> own;
  TreeParser& p = kept.busy || value.size() > keptBytes ? own.emplace() : kept;
  p.busy = true;
  struct Release {
    ~Release() { p.busy = false; }
    TreeParser& p;
  } release{p};
  p.text.assign(value);
  p.text.resize(value.size() + simdjson::SIMDJSON_PADDING);
  simdjson::dom::element root;
  if (p.parser.parse(p.text.data(), value.size(), false).get(root) != simdjson::SUCCESS) {
    return false;
  }
  Decoder d(rootName, strictness, value);
  Input in(root);
  read(d, in);
  return !d.GaveUp() && !d.Failure();
}

// Parses `value` inside brackets, so that a bare scalar is an array element like any
// other value and its end is checked the same way, and walks the first element with
// `read`. That element must be all there is.
std::optional<Error> walkFirst(std::string_view value, std::string_view rootName,
                               Strictness strictness,
                               detail::FunctionRef<void(Decoder& d, Input& in)> read) {
  size_t length = value.size();
  simdjson::padded_string buffer(length + 2);
  char* data = buffer.data();
  data[0] = '[';
  std::memcpy(data + 1, value.data(), length);
  data[length + 1] = ']';
  Decoder d(rootName, strictness, data + length + 2);
  if (!simdjson::validate_utf8(data + 1, length)) {
    // DEL keeps a string well-formed for the parser and matches no field name.
    std::optional<std::vector<size_t>> masked =
        detail::MaskInvalidUtf8(std::span(data + 1, length), 0x7F);
    if (!masked) {
      return Error{"json: malformed JSON: text that is not valid UTF-8"};
    }
    std::vector<const char*> bytes;
    bytes.reserve(masked->size());
    for (size_t offset : *masked) {
      bytes.push_back(data + 1 + offset);
    }
    d.SetMasked(std::move(bytes));
  }

  od::parser parser;
  od::document doc;
  if (auto e = parser.iterate(buffer).get(doc)) {
    d.Malformed(e);
    return d.Failure();
  }
  od::array array;
  if (auto e = doc.get_array().get(array)) {
    d.Malformed(e);
    return d.Failure();
  }
  bool first = true;
  for (auto result : array) {
    od::value v;
    if (auto e = std::move(result).get(v)) {
      d.Malformed(e);
      break;
    }
    if (!first) {
      d.Malformed("more than one value");
      break;
    }
    first = false;
    Input in(std::move(v));
    read(d, in);
    if (d.IsBroken()) {
      break;
    }
  }
  return d.Failure();
}

}  // namespace

std::optional<Error> detail::WalkDocument(std::string_view text, Extent extent,
                                          std::string_view rootName, Strictness strictness,
                                          FunctionRef<void(Decoder& d, Input& in)> read) {
  size_t begin = skipSpace(text, 0);
  if (begin == text.size()) {
    return Error{"json: malformed JSON: no value (the text is empty or only white space)"};
  }
  // The usual document is one value and white space, read from its tree; a read that
  // succeeds that way reads what its value alone gives.
  std::string_view rest = text.substr(begin);
  while (isSpace(rest.back())) {
    rest.remove_suffix(1);
  }
  if (walkTree(rest, rootName, strictness, read)) {
    return std::nullopt;
  }

  size_t length = valueLength(text.substr(begin));
  if (length == 0) {
    return Errorf("json: malformed JSON: invalid character %s at byte %d looking for a value",
                  text::QuotedChar(text[begin]), begin);
  }
  size_t end = begin + length;
  if (extent == Extent_WHOLE) {
    size_t rest = skipSpace(text, end);
    if (rest != text.size()) {
      return Errorf("json: malformed JSON: invalid character %s at byte %d after the value",
                    text::QuotedChar(text[rest]), rest);
    }
  }
  return walkFirst(text.substr(begin, length), rootName, strictness, read);
}

namespace {

// Whether every number in `v` is finite, as JSON text can hold it.
bool finite(const Value& v) {
  switch (v.kind) {
    case Value::Kind_NUMBER:
      return std::isfinite(v.number);
    case Value::Kind_ARRAY:
      for (const Value& e : v.array) {
        if (!finite(e)) {
          return false;
        }
      }
      return true;
    case Value::Kind_OBJECT:
      for (const Member& m : v.object) {
        if (!finite(m.value)) {
          return false;
        }
      }
      return true;
    default:
      return true;
  }
}

}  // namespace

std::optional<Error> detail::WalkValue(const Value& value, std::string_view rootName,
                                       Strictness strictness,
                                       FunctionRef<void(Decoder& d, Input& in)> read) {
  if (!finite(value)) {
    return Error{"json: cannot read a value that holds NaN or an infinity"};
  }
  Decoder d(rootName, strictness, nullptr);
  Input in(value);
  read(d, in);
  return d.Failure();
}

}  // namespace lumo::json
