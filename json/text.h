// Byte-level helpers of the JSON reader, private to the json module and to the readers
// that walk simdjson's tree of a document themselves: white space, number syntax, the
// extent of a value, and letter case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lumo::json::detail {

inline bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The index of the first byte at or after `pos` that is not JSON white space.
size_t skipSpace(std::string_view text, size_t pos);

// The length of the JSON number at the start of `text`, or 0 when it does not start
// with a well-formed number. Whatever follows the number is not examined.
size_t numberLength(std::string_view text);

// The length of the value that starts at text[0] as far as brackets and strings show
// it; a value that is never closed runs to the end of `text`. 0 when text[0] cannot
// start a value. The bytes inside are validated by the parser, not here.
size_t valueLength(std::string_view text);

// Whether `text` may hold the number -0 ("-0" where a value starts and a number ends),
// which simdjson's tree holds as the integer 0 although the reading rules give the
// double -0. A string that holds such letters makes a false alarm, never a miss.
bool MayHoldMinusZero(std::string_view text);

// Whether every escape sequence in `content` (the text between a string's quote
// characters) is well-formed: a backslash followed by one of " \ / b f n r t, or by u
// and four hex digits. What a \u escape stands for (a lone surrogate, say) is not
// examined, nor anything else in the text.
bool EscapesAreWellFormed(std::string_view content);

// Replaces each byte of `text` that is not part of well-formed UTF-8 (surrogates and
// overlong forms are not well-formed) by `placeholder`, and gives their offsets in
// order. Gives std::nullopt, changing nothing further, as soon as such a byte stands
// outside a string: then the text is not JSON whatever it means.
std::optional<std::vector<size_t>> MaskInvalidUtf8(std::span<char> text, char placeholder);

// Whether `a` and `b` hold the same bytes. Member names are short: they are compared
// inline, eight bytes at a time (the last eight overlapping those before), rather than
// by a call.
inline bool sameBytes(std::string_view a, std::string_view b) {
  size_t n = a.size();
  if (n != b.size()) {
    return false;
  }
  auto word = [](const char* p) {
    uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  if (n < 8) {
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) {
        return false;
      }
    }
    return true;
  }
  for (size_t i = 0; i + 8 < n; i += 8) {
    if (word(a.data() + i) != word(b.data() + i)) {
      return false;
    }
  }
  return word(a.data() + n - 8) == word(b.data() + n - 8);
}

// The index of the first of `keys` that equals `key` when letter case is ignored
// (text::EqualFold); -1 for none.
int matchFoldedKey(std::string_view key, std::span<const std::string_view> keys);

// The index in `keys` of the key that the member name `key` matches: the first exact
// match, failing that the first match that ignores letter case (as EqualFold). -1 for
// none. Inline for the walk, whose common case is an exact match.
inline int matchKey(std::string_view key, std::span<const std::string_view> keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (sameBytes(keys[i], key)) {
      return static_cast<int>(i);
    }
  }
  return matchFoldedKey(key, keys);
}

}  // namespace lumo::json::detail
