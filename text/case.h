// Letter case of text from outside: lower-casing it, and comparing or matching it
// without regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumo::text {

// Whether every byte of `text` is ASCII.
bool IsAscii(std::string_view text);

// `text` with the ASCII letters A to Z in lower case; every other byte stays as it is.
std::string AsciiLower(std::string_view text);

// Whether `a` and `b` differ at most in the case of ASCII letters.
bool EqualAsciiFold(std::string_view a, std::string_view b);

// `text` with every letter in its lower-case form (the Unicode simple lower-case
// mapping, code point by code point); nothing else changes. std::nullopt when `text`
// is not well-formed UTF-8.
std::optional<std::string> LowerCase(std::string_view text);

// Whether `a` and `b` are equal when letter case is ignored: Unicode default case
// folding, code point by code point, without normalisation ("Straße" equals
// "STRASSE"). A byte that is not part of well-formed UTF-8 equals only itself.
bool EqualFold(std::string_view a, std::string_view b);

// `text` in canonically composed form and case-folded, as code points, for comparing
// names as a reader sees them. Bytes that are not part of well-formed UTF-8 are dropped.
std::u32string CaseFold(std::string_view text);

// CaseFold(text) with only its letters and decimal digits kept, for matching names
// loosely: "Kai'Sa", "KAI SA" and "kaisa" all give "kaisa".
std::u32string FoldName(std::string_view text);

}  // namespace lumo::text
