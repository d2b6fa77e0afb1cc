/*
 * Turns text into a form that shows safely on one line of a log or message. EscapeControls writes
 * ill-formed bytes, C0 controls, DEL, C1 controls and Unicode format characters as escapes and
 * copies all else. Printable and Quoted first cut the text at the boundary CharacterBoundary finds
 * for printableLimit and mark a cut with "...". Quoted also wraps the text in double quotes and
 * backslash-marks quotes and backslashes before escaping. QuotedChar names a single byte.
 */
#include "text/printable.h"

#include <utf8proc.h>

#include <cstdint>

#include <fmt/format.h>

#include "text/utf8.h"

namespace lumo::text {
namespace {

// Characters that change how the text around them is shown without showing themselves:
// zero-width characters, bidirectional controls, the byte-order mark, the soft hyphen.
bool isFormatCharacter(char32_t cp) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_CF;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    Utf8Char character = DecodeUtf8(text.substr(i));
    std::size_t length = character.length;
    // A byte that does not start a well-formed character is written as \xNN and only that byte is
    // consumed; 0xFF gives "\xff".
    if (length == 0) {
      out += fmt::format("\\x{:02x}", c);
      i += 1;
    } else if (length == 1 && (c < 0x20 || c == 0x7F)) {
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += fmt::format("\\x{:02x}", c);
      }
      i += 1;
    } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else if (char32_t cp = character.codePoint; isFormatCharacter(cp)) {
      out += cp <= 0xFFFF ? fmt::format("\\u{:04x}", static_cast<std::uint32_t>(cp))
                          : fmt::format("\\U{:08x}", static_cast<std::uint32_t>(cp));
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string Printable(std::string_view value) {
  std::size_t cut = CharacterBoundary(value, printableLimit);
  if (cut == value.size()) {
    return EscapeControls(value);
  }
  return EscapeControls(value.substr(0, cut)) + "...";
}

std::string Quoted(std::string_view value) {
  std::size_t cut = CharacterBoundary(value, printableLimit);
  std::string marked;
  marked.reserve(cut + 2);
  // Marking runs before EscapeControls, so a literal backslash in the input shows as two
  // backslashes while the escapes EscapeControls writes keep one.
  for (char c : value.substr(0, cut)) {
    if (c == '"' || c == '\\') {
      marked += '\\';
    }
    marked += c;
  }
  std::string quoted = "\"";
  quoted += EscapeControls(marked);
  // The cut marker sits after the closing quote, so it cannot be taken for part of the value.
  quoted += cut == value.size() ? "\"" : "\"...";
  return quoted;
}

std::string QuotedChar(char c) {
  auto u = static_cast<unsigned char>(c);
  // Printable ASCII other than the single quote appears in single quotes. Anything else becomes U+
  // and the byte in hex: a newline gives "U+000A" and byte 0xE9 gives "U+00E9".
  if (u >= 0x20 && u < 0x7f && c != '\'') {
    return fmt::format("'{}'", c);
  }
  return fmt::format("U+{:04X}", u);
}

}  // namespace lumo::text
