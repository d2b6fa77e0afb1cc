// Making text from outside (names typed on the console, the client's answers, static
// data, error texts that quote them) safe to show on a terminal or in the log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumo::text {

// How many bytes of a value Printable keeps before it cuts the rest.
inline constexpr std::size_t printableLimit = 256;

// `text` with every control character written as an escape, so that it cannot move
// the cursor, ring the bell, start a terminal sequence or begin a new line:
// "\n", "\r" and "\t" for those three, "\xHH" for the other C0 characters, for DEL
// and for bytes that are not part of valid UTF-8, "\u0080" to "\u009f" for the C1
// characters, and "\uXXXX" (lower-case hex; "\UXXXXXXXX" beyond U+FFFF) for the Unicode
// format characters (category Cf: zero-width space and joiners, bidirectional controls,
// the byte-order mark, the soft hyphen), so that two texts that differ only in those
// never look alike. Every other character, backslashes included, stays as it is.
std::string EscapeControls(std::string_view text);

// EscapeControls of at most the first `printableLimit` bytes of `value` (never
// splitting a UTF-8 character), followed by "..." when anything was cut. Meant for a
// single value (a name, a binding text) placed into a message.
std::string Printable(std::string_view value);

// `value` in double quotes, for a message that must show exactly where the value
// begins and ends: cut and escaped as Printable does, and in addition each double
// quote and backslash of the value preceded by a backslash. When the value was cut,
// "..." follows the closing quote: "Kai\"Sa" or "aaaa"...
std::string Quoted(std::string_view value);

// The byte `c` for an error text: in single quotes ('x') when it is a printable ASCII
// character other than the single quote, otherwise as its code (U+0027, U+0001, U+00FF).
std::string QuotedChar(char c);

}  // namespace lumo::text
