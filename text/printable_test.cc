#include "text/printable.h"

#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

namespace lumo::text {
namespace {

TEST(PrintableTest, ControlCharactersBecomeEscapes) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"Ahri", "Ahri"},
      {"Kai'Sa & \"Nunu\" \\ 100%", "Kai'Sa & \"Nunu\" \\ 100%"},
      {"a\nSaved keybindings for Ahri", "a\\nSaved keybindings for Ahri"},
      {"line\r\n", "line\\r\\n"},
      {"\ttab", "\\ttab"},
      {"\x1b[2Jclear\a", "\\x1b[2Jclear\\x07"},
      {std::string_view("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x85 \xc2\x9b end", "c1 \\u0085 \\u009b end"},
      {"\xc2\xa0 nbsp stays", "\xc2\xa0 nbsp stays"},
      {"Öß 日本 😀", "Öß 日本 😀"},
      {"bad \xff byte \x9b lone", "bad \\xff byte \\x9b lone"},
      {"cut \xe6\x97", "cut \\xe6\\x97"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(EscapeControls(c.text), c.want);
    EXPECT_EQ(Printable(c.text), c.want);
  }
}

// Characters that are not shown but change what is shown are escaped, so that two names
// that differ only in them never look alike.
TEST(PrintableTest, FormatCharactersBecomeEscapes) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"Kai\u200bSa", "Kai\\u200bSa"},           // zero-width space
      {"a\u200cb\u200dc", "a\\u200cb\\u200dc"},  // zero-width non-joiner, joiner
      {"\u200e\u200f", "\\u200e\\u200f"},        // left-to-right, right-to-left marks
      {"\u202aA\u202bB\u202cC\u202dD\u202eE", "\\u202aA\\u202bB\\u202cC\\u202dD\\u202eE"},
      {"\u2066x\u2067y\u2068z\u2069", "\\u2066x\\u2067y\\u2068z\\u2069"},  // isolates
      {"\ufeffAhri", "\\ufeffAhri"},                                       // byte-order mark
      {"Nu\u00adnu", "Nu\\u00adnu"},                                       // soft hyphen
      {"\u2060\u2061", "\\u2060\\u2061"},   // word joiner, function application
      {"tag\U000e0041", "tag\\U000e0041"},  // a tag character, beyond U+FFFF
      // Visible characters next to them stay: no-break space, zero-width-looking marks
      // that are not format characters, letters of right-to-left scripts.
      {"\u00a0\u0301\u05d0\u0627", "\u00a0\u0301\u05d0\u0627"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(EscapeControls(c.text), c.want);
    EXPECT_EQ(Printable(c.text), c.want);
  }
  EXPECT_EQ(Quoted("Kai\u200bSa"), "\"Kai\\u200bSa\"");
  EXPECT_NE(Printable("Kai\u200bSa"), Printable("KaiSa"));
}

TEST(PrintableTest, LongValuesAreCutAfterTheLimitWithoutSplittingACharacter) {
  EXPECT_EQ(Printable(std::string(256, 'a')), std::string(256, 'a'));
  EXPECT_EQ(Printable(std::string(257, 'a')), std::string(256, 'a') + "...");
  EXPECT_EQ(Printable(std::string(10 << 20, 'x')).size(), 256u + 3u);
  // A three-byte character that would straddle the limit is left out whole.
  std::string straddling = std::string(255, 'a') + "日" + "tail";
  EXPECT_EQ(Printable(straddling), std::string(255, 'a') + "...");
  // Escapes count after the cut: 256 line feeds give 256 escapes.
  std::string escaped;
  for (int i = 0; i < 256; ++i) {
    escaped += "\\n";
  }
  EXPECT_EQ(Printable(std::string(300, '\n')), escaped + "...");
}

TEST(QuotedTest, ShowsWhereTheValueBeginsAndEnds) {
  using namespace std::string_literals;
  struct Case {
    std::string value;
    std::string want;
  };
  const Case cases[] = {
      {"a/b", R"("a/b")"},
      {"", R"("")"},
      {"Dr.\\Mundo", R"("Dr.\\Mundo")"},
      {"C:\"x\"", R"("C:\"x\"")"},
      {"x\0y"s, R"("x\x00y")"},
      {"Ahri\xff\n", R"("Ahri\xff\n")"},
      {"\x1b[2J \xc2\x85", R"("\x1b[2J \u0085")"},
      {"Kai'Sa 日本", R"("Kai'Sa 日本")"},
      {std::string(256, 'a'), "\"" + std::string(256, 'a') + "\""},
      {std::string(257, 'a'), "\"" + std::string(256, 'a') + "\"..."},
      {std::string(255, 'a') + "日", "\"" + std::string(255, 'a') + "\"..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Quoted(c.value), c.want);
  }
  // The value is cut before its quotes are escaped: 256 of them, each escaped.
  std::string escaped;
  for (int i = 0; i < 256; ++i) {
    escaped += "\\\"";
  }
  EXPECT_EQ(Quoted(std::string(300, '"')), "\"" + escaped + "\"...");
}

TEST(QuotedCharTest, PrintableAsciiInQuotesOtherBytesByCode) {
  const std::pair<char, std::string_view> cases[] = {
      {'x', "'x'"},       {' ', "' '"},       {'"', "'\"'"},
      {'~', "'~'"},       {'\'', "U+0027"},   {'\x01', "U+0001"},
      {'\x7f', "U+007F"}, {'\xff', "U+00FF"}, {'\0', "U+0000"},
  };
  for (const auto& [c, want] : cases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(QuotedChar(c), want);
  }
}

}  // namespace
}  // namespace lumo::text
