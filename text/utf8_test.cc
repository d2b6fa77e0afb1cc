#include "text/utf8.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace lumo::text {
namespace {

TEST(DecodeUtf8Test, ReadsTheFirstWellFormedCharacter) {
  struct Case {
    std::string_view text;
    Utf8Char want;
  };
  const Case cases[] = {
      {"A and more", {U'A', 1}},
      {std::string_view("\0x", 2), {0, 1}},
      {"\x7F", {0x7F, 1}},
      {"\xC2\x80", {0x80, 2}},        // smallest two-byte form
      {"\xC3\xA9lise", {0xE9, 2}},    // é
      {"\xDF\xBF", {0x7FF, 2}},       // largest two-byte form
      {"\xE0\xA0\x80", {0x800, 3}},   // smallest three-byte form
      {"\xE6\x97\xA5", {0x65E5, 3}},  // 日
      {"\xED\x9F\xBF", {0xD7FF, 3}},  // just below the surrogates
      {"\xEF\xBF\xBF", {0xFFFF, 3}},  // largest three-byte form
      {"\xF0\x90\x80\x80", {0x10000, 4}},
      {"\xF0\x9F\x98\x80", {0x1F600, 4}},  // 😀
      {"\xF4\x8F\xBF\xBF", {0x10FFFF, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(DecodeUtf8(c.text), c.want);
  }
}

TEST(DecodeUtf8Test, FindsNoCharacterWhereTheBytesAreNotWellFormed) {
  const std::string_view texts[] = {
      "",
      "\x80",                  // continuation byte first
      "\xBF",                  // continuation byte first
      "\xC3",                  // cut short
      "\xE2\x82",              // cut short
      "\xF0\x9F\x98",          // cut short
      "\xC3\x28",              // bad continuation
      "\xE2\x28\xA1",          // bad continuation
      "\xF0\x9F\x28\x80",      // bad continuation
      "\xC0\xAF",              // overlong "/"
      "\xC1\xBF",              // overlong
      "\xE0\x80\xAF",          // overlong
      "\xE0\x9F\xBF",          // overlong
      "\xF0\x8F\xBF\xBF",      // overlong
      "\xED\xA0\x80",          // encoded surrogate
      "\xED\xBF\xBF",          // encoded surrogate
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "\xF5\x80\x80\x80",      // above U+10FFFF
      "\xF8\x88\x80\x80\x80",  // five-byte form
      "\xFF",
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    EXPECT_EQ(DecodeUtf8(text).length, 0u);
  }
}

TEST(EncodeUtf8Test, WritesWhatDecodingReads) {
  const std::u32string codePoints = {0,      U'a',   0x7F,   0x80,    0x7FF,   0x800,
                                     0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
  std::string text = EncodeUtf8(codePoints);
  EXPECT_EQ(text.size(), 1u + 1 + 1 + 2 + 2 + 3 + 3 + 3 + 3 + 4 + 4 + 4);
  EXPECT_EQ(CodePoints(text), codePoints);
  EXPECT_EQ(EncodeUtf8(U"Kai'Sa 日本 😀"), "Kai'Sa 日本 😀");
}

TEST(CodePointsTest, SkipsBytesThatAreNotWellFormed) {
  EXPECT_EQ(CodePoints("Ah\xFFri\xC3"), U"Ahri");
  EXPECT_EQ(CodePoints("\xED\xA0\x80x\xC3\xA9"), U"x\u00E9");
  EXPECT_EQ(CodePoints(""), U"");
}

TEST(CharacterBoundaryTest, NeverCutsInsideACharacter) {
  struct Case {
    std::string_view text;
    std::size_t limit;
    std::size_t want;
  };
  const Case cases[] = {
      {"abcdef", 3, 3},
      {"abc", 3, 3},
      {"abc", 10, 3},
      {"ab\xE6\x97\xA5", 3, 2},  // 日 would be split after one byte
      {"ab\xE6\x97\xA5", 4, 2},  // or after two
      {"ab\xE6\x97\xA5z", 5, 5},
      {"\xF0\x9F\x98\x80", 2, 0},
      {"abc", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)) + " at " + std::to_string(c.limit));
    EXPECT_EQ(CharacterBoundary(c.text, c.limit), c.want);
  }
}

}  // namespace
}  // namespace lumo::text
