/*
 * Table tests for the case helpers, each case traced by its input: ASCII lowering and comparison,
 * Unicode lowering that refuses ill-formed UTF-8, folding comparison with stray bytes, composition
 * plus folding, and folding names down to letters and digits. Hex escapes spell out input where
 * the exact bytes matter: stray bytes, cut sequences and combining accents.
 */
#include "text/case.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "text/utf8.h"

namespace lumo::text {
namespace {

TEST(AsciiCaseTest, OnlyTheAsciiLettersChangeCase) {
  // Only A to Z change; the neighbours @ [ ` { and the Latin-1 capitals stay as they are.
  EXPECT_EQ(AsciiLower("/HELP Ahri-09 @[`{ ÀÉ"), "/help ahri-09 @[`{ ÀÉ");
  struct Case {
    std::string_view a;
    std::string_view b;
    bool want;
  };
  // "@" and "`", and "[" and "{", differ by 0x20 like a capital and a small letter but are not
  // letters, so they must not match. "é" and "É" differ outside ASCII, which EqualAsciiFold leaves
  // alone.
  const Case cases[] = {
      {"default", "DeFaUlT", true},
      {".EXE", ".exe", true},
      {"", "", true},
      {"default", "defaul", false},
      {"@", "`", false},
      {"[", "{", false},
      {"é", "É", false},
      {"a-b", "A_B", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(EqualAsciiFold(c.a, c.b), c.want);
  }
  // 0x7F is still ASCII; the first byte of 0x80 or more makes the result false.
  EXPECT_TRUE(IsAscii("plain \x7F"));
  EXPECT_FALSE(IsAscii("caf\xC3\xA9"));
}

TEST(LowerCaseTest, LowersEveryLetterAndRefusesTextThatIsNotUtf8) {
  struct Case {
    std::string_view text;
    std::optional<std::string> want;
  };
  // "ΣΑΣ" gives "σασ" with two medial sigmas, since the mapping works code point by code point
  // without a final-sigma rule. "ǅ", a title-case letter, lowers to "ǆ".
  const Case cases[] = {
      {"Ahri", "ahri"},
      {"Nunu & Willump", "nunu & willump"},
      {"  Lee Sin ", "  lee sin "},
      {"ÀÉÎÕÜ Ñ", "àéîõü ñ"},
      {"ΣΑΣ", "σασ"},
      {"Ψ-ДЖ", "ψ-дж"},
      {"ǅ", "ǆ"},
      {"Straße", "straße"},  // lower-casing, not folding
      {"Kled 🐎", "kled 🐎"},
      {"", ""},
      {"Ahri\xC3", std::nullopt},      // cut short
      {"\xC0\xAF", std::nullopt},      // "/" in an overlong form
      {"\xED\xA0\x80", std::nullopt},  // a UTF-16 surrogate
      {"A\xFF", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(LowerCase(c.text), c.want);
  }
}

TEST(EqualFoldTest, IgnoresLetterCaseOnly) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool want;
  };
  // Pairs that mix ASCII and non-ASCII, such as "key" and the Kelvin sign, take the code-point
  // path. The stray-byte cases show that a byte outside UTF-8 matches only the identical byte.
  const Case cases[] = {
      {"phase", "PHASE", true},
      {"phase", "Phase", true},
      {"phase", "phase ", false},
      {"phase", "phas", false},
      {"key",
       "\xE2\x84\xAA"
       "ey",
       true},                                            // KELVIN SIGN folds to k
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true},  // ÉtÉ and éTé
      {"ss", "\xC3\x9F", true},                          // ß folds to ss
      {"a-b", "A_B", false},
      {"", "", true},
      {"\xC3\xA9", "e\xCC\x81", false},  // no normalisation: é and e + accent differ
      {"a\xFF", "A\xFF", true},          // a stray byte equals itself
      {"a\xFF", "a\xFE", false},         // and nothing else
      {"a\xFF", "a", false},
      {"\xC3", "\xC3\x83", false},  // a cut sequence is not the character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(EqualFold(c.a, c.b), c.want);
  }
}

TEST(CaseFoldTest, ComposesAndFoldsDroppingBytesThatAreNotUtf8) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // CaseFold drops nothing but ill-formed bytes, so "Kai'Sa" keeps its apostrophe, while in
  // "Ah\xFFri\xC3" both the stray 0xFF and the cut 0xC3 vanish.
  const Case cases[] = {
      {"Kai'Sa", "kai'sa"},      {"Straße", "strasse"},
      {"e\xCC\x81", "\xC3\xA9"},  // e and a combining acute accent: é
      {"Ah\xFFri\xC3", "ahri"},  {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EncodeUtf8(CaseFold(c.text)), c.want);
  }
}

TEST(FoldNameTest, KeepsCaseFoldedLettersAndDigits) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Only letters and digits are kept, so the horse emoji, spaces, tabs and punctuation vanish, and
  // input made only of punctuation gives an empty result.
  const Case cases[] = {
      {"Kai'Sa", "kaisa"},
      {"Dr. Mundo", "drmundo"},
      {"Nunu & Willump", "nunuwillump"},
      {" \tAhri\r ", "ahri"},
      {"A1-b2_C3", "a1b2c3"},
      {"Straße", "strasse"},
      {"ΣΑΣ", "σασ"},
      {"ǅ", "ǆ"},
      {"Kled 🐎", "kled"},
      {"e\xcc\x81", "\xc3\xa9"},  // e and a combining acute accent: é
      {"Ah\xffri\xc3", "ahri"},   // bytes that are not UTF-8
      {"", ""},
      {"'\"&.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EncodeUtf8(FoldName(c.text)), c.want);
  }
}

}  // namespace
}  // namespace lumo::text
