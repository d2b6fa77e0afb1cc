/*
 * Handles letter case of UTF-8 text: ASCII-only lowering and comparison, plus Unicode lowering,
 * folding and name matching built on utf8proc's per-code-point mappings and categories. EqualFold
 * takes a byte-wise path when both strings are ASCII and otherwise compares the code-point
 * sequences from foldEach. CaseFold first turns the text into well-formed UTF-8, then has utf8proc
 * compose and fold it. FoldName filters CaseFold's result down to letters and decimal digits.
 */
#include "text/case.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "text/utf8.h"

namespace lumo::text {
namespace {

char asciiLower(char c) {
  // Only A to Z change. Bytes of 0x80 and above are negative as char, fail both tests and pass
  // through.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The code points of `text` after Unicode default case folding, code point by code
// point. A byte that is not part of well-formed UTF-8 stands for itself, outside the
// range of code points.
std::vector<int32_t> foldEach(std::string_view text) {
  std::vector<int32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    Utf8Char c = DecodeUtf8(text.substr(i));
    if (c.length == 0) {
      // A stray byte b becomes 0x110000 + b, above the last code point 0x10FFFF, so it equals only
      // the same stray byte; 0xFF gives 0x1100FF. A cut "\xC3" therefore yields one out-of-range
      // value and never matches "Ã".
      out.push_back(0x110000 + static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    auto cp = static_cast<utf8proc_int32_t>(c.codePoint);
    utf8proc_int32_t folded[8];
    int boundclass = 0;
    utf8proc_ssize_t m = utf8proc_decompose_char(cp, folded, 8, UTF8PROC_CASEFOLD, &boundclass);
    // The call reports the count it needs, which can exceed the eight slots, or an error as m <=
    // 0; either way the code point is kept unfolded. "ß" folds to two code points, "ss".
    if (m <= 0 || m > 8) {
      out.push_back(cp);
    } else {
      out.insert(out.end(), folded, folded + m);
    }
    i += c.length;
  }
  return out;
}

}  // namespace

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = asciiLower(c);
  }
  return out;
}

bool EqualAsciiFold(std::string_view a, std::string_view b) {
  // ASCII folding never changes the length, so strings of different lengths cannot be equal.
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> LowerCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    Utf8Char c = DecodeUtf8(text.substr(i));
    if (c.length == 0) {
      // Any ill-formed byte makes the whole result nullopt. utf8proc_tolower maps one code point
      // to one, so "ß" stays "ß".
      return std::nullopt;
    }
    AppendUtf8(out,
               static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c.codePoint))));
    i += c.length;
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  // Two ASCII strings are compared byte by byte without building code-point vectors; any non-ASCII
  // byte in either one sends both through foldEach.
  if (IsAscii(a) && IsAscii(b)) {
    return EqualAsciiFold(a, b);
  }
  return foldEach(a) == foldEach(b);
}

std::u32string CaseFold(std::string_view text) {
  // Decoding and re-encoding drops the bytes that are not UTF-8 before utf8proc sees the text.
  std::string valid = EncodeUtf8(CodePoints(text));
  utf8proc_uint8_t* mapped = nullptr;
  // STABLE with COMPOSE gives canonical composition, so "e" followed by a combining acute accent
  // becomes "é"; CASEFOLD then folds it.
  utf8proc_ssize_t n = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
      static_cast<utf8proc_ssize_t>(valid.size()), &mapped,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  // utf8proc allocates the result with malloc.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, &std::free);
  if (n < 0) {
    // On a utf8proc error, the cleaned but unfolded text is returned.
    return CodePoints(valid);
  }
  return CodePoints(
      std::string_view(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(n)));
}

std::u32string FoldName(std::string_view text) {
  std::u32string out;
  for (char32_t cp : CaseFold(text)) {
    // Only letter categories and decimal digits survive. Spaces, punctuation, symbols such as
    // emoji, and any combining mark left over after composition are dropped.
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
      case UTF8PROC_CATEGORY_LU:
      case UTF8PROC_CATEGORY_LL:
      case UTF8PROC_CATEGORY_LT:
      case UTF8PROC_CATEGORY_LM:
      case UTF8PROC_CATEGORY_LO:
      case UTF8PROC_CATEGORY_ND:
        out.push_back(cp);
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace lumo::text
