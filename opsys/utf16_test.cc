/*
 * Tests the UTF-8/UTF-16 conversions in three ways. Valid text of every encoded length must
 * convert to UTF-16 and back unchanged. Malformed UTF-8 must be refused with the fixed message.
 * Surrogates that do not form a pair must come back as the replacement character rather than an
 * error.
 */
#include "opsys/utf16.h"

#include <string>

#include <gtest/gtest.h>

namespace lumo::opsys {
namespace {

TEST(Utf16Test, RoundTripsEveryKindOfCharacter) {
  const std::string texts[] = {
      "",
      "plain ASCII",
      "\xC3\xA9lise",                       // two-byte form
      "\xE2\x80\xA8 \xEF\xBF\xBF",          // three-byte forms, U+FFFF
      "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",  // surrogate pairs, U+10FFFF
      std::string("nul\0inside", 10),
  };
  // Each text converts and then converts back; equality shows nothing was lost, including the
  // embedded NUL, which stays because the lengths are explicit.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::expected<std::u16string, Error> wide = Utf8ToUtf16(text);
    ASSERT_TRUE(wide.has_value()) << wide.error().message;
    EXPECT_EQ(Utf16ToUtf8(*wide), text);
  }
  // The exact units are pinned as well: a two-byte form gives one unit and a four-byte form gives
  // a surrogate pair.
  EXPECT_EQ(*Utf8ToUtf16("\xC3\xA9\xF0\x9F\x98\x80"), (std::u16string{0xE9, 0xD83D, 0xDE00}));
}

TEST(Utf16Test, RefusesBytesThatAreNotUtf8) {
  const std::string texts[] = {
      "\x80",                  // continuation byte first
      "\xC3",                  // cut short
      "\xE2\x82",              // cut short
      "\xC3\x28",              // bad continuation
      "\xC0\xAF",              // overlong "/"
      "\xE0\x80\xAF",          // overlong
      "\xED\xA0\x80",          // encoded surrogate
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "\xF8\x88\x80\x80\x80",  // five-byte form
      "\xFF",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    // The "ok " prefix places the bad bytes after valid ones, so the refusal must also happen in
    // the middle of the text.
    std::expected<std::u16string, Error> wide = Utf8ToUtf16("ok " + text);
    ASSERT_FALSE(wide.has_value());
    EXPECT_EQ(wide.error().message, "invalid UTF-8 text");
  }
}

TEST(Utf16Test, UnpairedSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', 0xD800, u'b'}),
            "a\xEF\xBF\xBD"
            "b");
  // A low unit followed by a high unit is not a pair, so each one becomes its own U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00, 0xD800}), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // A high unit at the very end has no partner and is replaced.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D}), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace lumo::opsys
