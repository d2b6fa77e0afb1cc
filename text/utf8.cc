/*
 * Decodes one UTF-8 character at a time by the strict rules, and encodes code points back.
 * CodePoints runs DecodeUtf8 along a whole text and steps one byte past anything malformed.
 * EncodeUtf8 passes each code point to AppendUtf8, and CharacterBoundary moves a cut back onto a
 * lead byte.
 */
#include "text/utf8.h"

namespace lumo::text {
namespace {

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

Utf8Char DecodeUtf8(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // Whether the bytes after the lead byte are `count` continuation bytes.
  auto continued = [&](std::size_t count) {
    // A lead byte that needs `count` more bytes reads none of them unless text.size() > count, so
    // a cut-short sequence never reads past the end.
    if (text.size() <= count) {
      return false;
    }
    for (std::size_t k = 1; k <= count; ++k) {
      if (!isContinuation(byte(k))) {
        return false;
      }
    }
    return true;
  };
  auto bits = [&](std::size_t k) { return static_cast<char32_t>(byte(k) & 0x3F); };
  unsigned char lead = byte(0);
  if (lead < 0x80) {
    return {lead, 1};
  }
  // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which are
  // overlong.
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (!continued(1)) {
      return {};
    }
    return {static_cast<char32_t>(lead & 0x1F) << 6 | bits(1), 2};
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continued(2)) {
      return {};
    }
    unsigned char second = byte(1);
    // After 0xE0 a second byte below 0xA0 gives a value below 0x800. After 0xED a second byte
    // above 0x9F gives U+D800 to U+DFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) {
      return {};  // an overlong form, or a surrogate
    }
    // For 日 (E6 97 A5) this gives 0x6 << 12 | 0x17 << 6 | 0x25 = 0x65E5.
    return {static_cast<char32_t>(lead & 0x0F) << 12 | bits(1) << 6 | bits(2), 3};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continued(3)) {
      return {};
    }
    unsigned char second = byte(1);
    if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
      return {};  // an overlong form, or beyond U+10FFFF
    }
    return {static_cast<char32_t>(lead & 0x07) << 18 | bits(1) << 12 | bits(2) << 6 | bits(3), 4};
  }
  return {};
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::u32string CodePoints(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    Utf8Char c = DecodeUtf8(text.substr(i));
    if (c.length == 0) {
      // A malformed byte is skipped alone, so the next byte is tried as a lead: "\xED\xA0\x80x"
      // yields only x.
      ++i;
      continue;
    }
    out.push_back(c.codePoint);
    i += c.length;
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view codePoints) {
  std::string out;
  out.reserve(codePoints.size());
  for (char32_t c : codePoints) {
    AppendUtf8(out, c);
  }
  return out;
}

std::size_t CharacterBoundary(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) {
    return text.size();
  }
  // Backs up until text[limit] is a lead byte, so the kept prefix ends on a character boundary. A
  // limit inside the first character gives 0.
  while (limit > 0 && isContinuation(static_cast<unsigned char>(text[limit]))) {
    --limit;
  }
  return limit;
}

}  // namespace lumo::text
