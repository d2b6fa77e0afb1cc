#include "json/text.h"

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "json/record.h"
#include "text/case.h"
#include "text/utf8.h"

namespace lumo::json {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Gives -1 for any byte that is not a hex digit, which unicodeEscape takes as a malformed escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// The code unit of the \uXXXX escape at raw[i] (raw[i] is the backslash), or -1.
int32_t unicodeEscape(std::string_view raw, size_t i) {
  if (i + 6 > raw.size() || raw[i] != '\\' || raw[i + 1] != 'u') {
    return -1;
  }
  int32_t v = 0;
  for (size_t j = i + 2; j < i + 6; ++j) {
    int h = hexValue(raw[j]);
    if (h < 0) {
      return -1;
    }
    v = v * 16 + h;
  }
  return v;
}

}  // namespace

size_t detail::skipSpace(std::string_view text, size_t pos) {
  while (pos < text.size() && isSpace(text[pos])) {
    ++pos;
  }
  return pos;
}

size_t detail::numberLength(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') {
    ++i;
  }
  if (i >= s.size() || !isDigit(s[i])) {
    return 0;
  }
  // JSON allows no leading zeros, so a 0 ends the integer part: for "012" the length is 1, and
  // "12" is left unexamined.
  if (s[i] == '0') {
    ++i;
  } else {
    while (i < s.size() && isDigit(s[i])) {
      ++i;
    }
  }
  // A dot or an exponent mark must be followed by a digit, else the text is no number at all: "1."
  // and "1e+" both give 0.
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i >= s.size() || !isDigit(s[i])) {
      return 0;
    }
    while (i < s.size() && isDigit(s[i])) {
      ++i;
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      ++i;
    }
    if (i >= s.size() || !isDigit(s[i])) {
      return 0;
    }
    while (i < s.size() && isDigit(s[i])) {
      ++i;
    }
  }
  return i;
}

namespace {

// Where the string whose opening quote stood just before `p` ends: one past its closing
// quote, or `end` when it is never closed.
const char* stringEnd(const char* p, const char* end) {
  // start marks the string's first byte, so the backslash count never runs back over the opening
  // quote.
  const char* start = p;
  for (;;) {
    auto q = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
    if (q == nullptr) {
      return end;
    }
    const char* b = q;
    // A quote is escaped only when an odd number of backslashes stands right before it; with two,
    // the backslashes escape each other and the quote closes the string.
    while (b > start && b[-1] == '\\') {
      --b;
    }
    p = q + 1;
    if ((q - b) % 2 == 0) {
      return p;
    }
  }
}

// Byte classes for the bracket scan: 1 a quote, 2 an opening bracket, 3 a closing one.
constexpr std::array<uint8_t, 256> scanClass = [] {
  std::array<uint8_t, 256> t{};
  t['"'] = 1;
  t['{'] = 2;
  t['['] = 2;
  t['}'] = 3;
  t[']'] = 3;
  return t;
}();

}  // namespace

size_t detail::valueLength(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  char c = text[0];
  const char* begin = text.data();
  const char* end = begin + text.size();
  // Both kinds of bracket are counted alike without checking that they pair, so only the depth
  // returning to 0 ends the value: "{[}]" measures 4.
  if (c == '{' || c == '[') {
    size_t depth = 0;
    for (const char* p = begin; p < end;) {
      uint8_t k = scanClass[static_cast<uint8_t>(*p)];
      if (k == 0) {
        ++p;
      } else if (k == 1) {
        // A string is skipped whole, so brackets inside it leave the depth unchanged.
        p = stringEnd(p + 1, end);
      } else if (k == 2) {
        ++depth;
        ++p;
      } else {
        ++p;
        if (--depth == 0) {
          return static_cast<size_t>(p - begin);
        }
      }
    }
    // Never closed: the value runs to the end of the text.
    return text.size();
  }
  if (c == '"') {
    return static_cast<size_t>(stringEnd(begin + 1, end) - begin);
  }
  if (c == '-' || isDigit(c)) {
    size_t n = numberLength(text);
    if (n > 0) {
      return n;
    }
    // A malformed number: hand its characters to the parser, which rejects them.
    size_t i = 1;
    // Takes the run of number characters, at least the first byte, so the parser sees the whole
    // malformed number: "1.e5," measures 4, and a lone "-" measures 1.
    while (i < text.size() && (isDigit(text[i]) || text[i] == '.' || text[i] == 'e' ||
                               text[i] == 'E' || text[i] == '+' || text[i] == '-')) {
      ++i;
    }
    return i;
  }
  // Literals are matched as prefixes only: "nullx" measures 4, and the x is left to whatever reads
  // next.
  for (std::string_view literal : {"true", "false", "null"}) {
    if (text.starts_with(literal)) {
      return literal.size();
    }
  }
  // A misspelt literal covers its whole run of lowercase letters: "flase" measures 5 and "nul" 3.
  if (c == 't' || c == 'f' || c == 'n') {
    size_t i = 1;
    while (i < text.size() && text[i] >= 'a' && text[i] <= 'z') {
      ++i;
    }
    return i;
  }
  return 0;
}

namespace {

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

int detail::matchFoldedKey(std::string_view key, std::span<const std::string_view> keys) {
  // An ASCII key can only fold to a key of its own length, which differs from it at
  // most in the letter case of ASCII letters.
  bool ascii = true;
  for (char c : key) {
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  if (ascii) {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].size() != key.size()) {
        continue;
      }
      size_t j = 0;
      // asciiLower folds only A to Z; any other byte of a stored key compares as it is.
      while (j < key.size() && asciiLower(keys[i][j]) == asciiLower(key[j])) {
        ++j;
      }
      if (j == key.size()) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  // A key with non-ASCII bytes goes to text::EqualFold, tried against each key in order, so the
  // first match wins.
  for (size_t i = 0; i < keys.size(); ++i) {
    if (text::EqualFold(keys[i], key)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool detail::EscapesAreWellFormed(std::string_view content) {
  // Most strings hold no backslash, and one memchr settles those.
  if (std::memchr(content.data(), '\\', content.size()) == nullptr) {
    return true;
  }
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] != '\\') {
      continue;
    }
    // A backslash as the last byte escapes nothing.
    if (i + 1 >= content.size()) {
      return false;
    }
    char e = content[i + 1];
    if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
        e == 't') {
      // Skips the escaped character, so the second backslash of a doubled one is not taken as the
      // start of another escape.
      ++i;
      continue;
    }
    if (unicodeEscape(content, i) < 0) {
      return false;
    }
    i += 5;
  }
  return true;
}

std::optional<std::vector<size_t>> detail::MaskInvalidUtf8(std::span<char> text, char placeholder) {
  std::vector<size_t> masked;
  bool inString = false;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      // Inside a string, a backslash and the byte after it are passed over together, so an escaped
      // quote does not end the string.
      if (inString && c == '\\') {
        i += 2;
        continue;
      }
      if (c == '"') {
        inString = !inString;
      }
      ++i;
      continue;
    }
    // A length of 0 is taken as a byte that starts no well-formed sequence. Only that byte is
    // masked and the scan goes on at the next one, so each stray byte after it is tested and
    // masked in turn.
    size_t n = text::DecodeUtf8(std::string_view(text.data() + i, text.size() - i)).length;
    if (n > 0) {
      i += n;
      continue;
    }
    // Bytes masked before this point stay replaced.
    if (!inString) {
      return std::nullopt;
    }
    text[i] = placeholder;
    masked.push_back(i);
    ++i;
  }
  return masked;
}

bool IsRawString(std::string_view raw) {
  bool ascii = true;
  for (size_t i = 0; i < raw.size(); ++i) {
    auto c = static_cast<unsigned char>(raw[i]);
    ascii = ascii && c < 0x80;
    // A bare quote would end the string, and JSON requires bytes below 0x20 to be escaped.
    if (c == '"' || c < 0x20) {
      return false;
    }
    if (c != '\\') {
      continue;
    }
    if (i + 1 >= raw.size()) {
      return false;
    }
    char e = raw[i + 1];
    if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
        e == 't') {
      ++i;
      continue;
    }
    int32_t unit = unicodeEscape(raw, i);
    // A low surrogate may stand only after a high one, where the branch below consumes it.
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) {
      return false;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      int32_t low = unicodeEscape(raw, i + 6);
      if (low < 0xDC00 || low > 0xDFFF) {
        return false;
      }
      // With the 5 below and the loop's step, this passes all twelve bytes of the pair.
      i += 6;
    }
    i += 5;
  }
  // UTF-8 is checked in one pass over the whole text, and only when some byte is non-ASCII.
  return ascii || simdjson::validate_utf8(raw.data(), raw.size());
}

void AppendRawString(std::string& out, std::string_view raw) {
  out.reserve(out.size() + raw.size() + 2);
  out += '"';
  // The bytes between two that are escaped are appended together.
  size_t from = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    std::string_view escaped;
    if (c == '<') {
      escaped = "\\u003c";
    } else if (c == '>') {
      escaped = "\\u003e";
    } else if (c == '&') {
      escaped = "\\u0026";
    } else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' &&
               (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
      escaped = raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
    } else {
      continue;
    }
    out.append(raw, from, i - from).append(escaped);
    from = i + (c == '\xE2' ? 3 : 1);
    i = from - 1;
  }
  // The tail after the last escape, or all of raw when nothing was escaped.
  out.append(raw, from).push_back('"');
}

}  // namespace lumo::json

namespace lumo::json::detail {

bool MayHoldMinusZero(std::string_view text) {
  // "-0" where a value starts and a number ends; a string seldom holds that. Most
  // texts hold no "-0" at all, which a loop without branches finds quickly.
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  unsigned char pairs = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    pairs |= static_cast<unsigned char>((t[i - 1] == '-') & (t[i] == '0'));
  }
  if (pairs == 0) {
    return false;
  }
  for (size_t at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 1)) {
    // The byte before the -0, past white space, must be absent (the start of the text) or one that
    // can precede a value: a colon, a comma or an opening bracket, as in [1, -0].
    size_t before = at == 0 ? std::string_view::npos : text.find_last_not_of(" \t\n\r", at - 1);
    bool starts = before == std::string_view::npos ||
                  std::string_view(":,[").find(text[before]) != std::string_view::npos;
    // The 0 must end the number: -0 followed by } or by the end of the text counts, while -0.5
    // does not.
    bool ends = at + 2 == text.size() ||
                std::string_view("0123456789.eE").find(text[at + 2]) == std::string_view::npos;
    if (starts && ends) {
      return true;
    }
  }
  return false;
}

}  // namespace lumo::json::detail
