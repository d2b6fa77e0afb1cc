// Walking UTF-8 text one character at a time, and writing code points back as UTF-8.
// Well-formed means as Unicode defines it: no overlong forms, no encoded surrogates,
// nothing beyond U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumo::text {

// One character read from UTF-8 text.
struct Utf8Char {
  char32_t codePoint = 0;
  // The bytes the character takes; 0 when there is no well-formed character.
  std::size_t length = 0;

  bool operator==(const Utf8Char&) const = default;
};

// The character at the start of `text`. Its length is 0 when `text` is empty or does not
// start with a well-formed character (a stray continuation byte, a sequence cut short,
// an overlong form, a surrogate, a value beyond U+10FFFF).
Utf8Char DecodeUtf8(std::string_view text);

// Appends the UTF-8 form of `codePoint`.
// Requires: `codePoint` is at most U+10FFFF and not a surrogate.
void AppendUtf8(std::string& out, char32_t codePoint);

// The code points of `text`; bytes that are not part of a well-formed character are
// skipped.
std::u32string CodePoints(std::string_view text);

// The UTF-8 form of `codePoints`. Requires: as for AppendUtf8, for each of them.
std::string EncodeUtf8(std::u32string_view codePoints);

// Where to cut `text` to keep at most `limit` bytes without splitting a character:
// its whole length when it is no longer, otherwise `limit` moved back over
// continuation bytes.
std::size_t CharacterBoundary(std::string_view text, std::size_t limit);

}  // namespace lumo::text
