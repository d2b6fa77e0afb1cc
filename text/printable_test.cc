#include "text/printable.h"

#include <string>
#include <string_view>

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

}  // namespace
}  // namespace lumo::text
