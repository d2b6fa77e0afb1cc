/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Decoding is left to text::DecodeUtf8
 * and encoding to text::AppendUtf8. A length of 0 from DecodeUtf8 marks invalid input, which fails
 * the whole conversion.
 */
#include "opsys/utf16.h"

#include <cstddef>
#include <cstdint>

#include "text/utf8.h"

namespace lumo::opsys {

std::expected<std::u16string, Error> Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // No more UTF-16 units than UTF-8 bytes are ever needed, so this reserve is enough.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    text::Utf8Char c = text::DecodeUtf8(text.substr(i));
    if (c.length == 0) {
      return std::unexpected(Error{"invalid UTF-8 text"});
    }
    if (c.codePoint >= 0x10000) {
      // Example: U+1F600 gives rest 0xF600. That yields high unit 0xD800+0x3D = 0xD83D and low
      // unit 0xDC00+0x200 = 0xDE00.
      char32_t rest = c.codePoint - 0x10000;
      out += static_cast<char16_t>(0xD800 + (rest >> 10));
      out += static_cast<char16_t>(0xDC00 + (rest & 0x3FF));
    } else {
      out += static_cast<char16_t>(c.codePoint);
    }
    i += c.length;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A pair combines only as a high unit followed by a low unit. For 0xD83D, 0xDE00: 0x10000 +
    // (0x3D<<10) + 0x200 = 0x1F600, and `i` skips the low unit.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // Any other surrogate, such as a lone low unit or a high unit at the end, becomes U+FFFD
      // instead of failing.
      c = 0xFFFD;
    }
    text::AppendUtf8(out, c);
  }
  return out;
}

}  // namespace lumo::opsys
