/*
 * Checks the Windows command-line helpers without starting any program. parseCommandLine models
 * how a child splits its command line, so a line built by WindowsCommandLine can be parsed back
 * and compared with the original arguments. Other tests pin the exact quoting text, the
 * program-name rule, the refusals, and the order of PATH candidates. Every test is plain string
 * work, so these tests run on any platform.
 */
#include "opsys/wincommand.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace lumo::opsys {
namespace {

// The argument parser of the Windows C runtime and CommandLineToArgvW, for the forms a
// quoted command line uses: the program name up to the first blank (or between double
// quotes, without escapes), then arguments separated by blanks and tabs, where 2n
// backslashes before a double quote give n backslashes and the quote opens or closes a
// quoted part, 2n+1 backslashes before one give n backslashes and a literal quote, and
// other backslashes stand for themselves.
std::vector<std::string> parseCommandLine(std::string_view line) {
  // Walks the line once with `i` as the cursor. Entry 0 is the program name and the arguments
  // follow in order.
  std::vector<std::string> out;
  size_t i = 0;
  std::string program;
  // A quoted program name runs to the next double quote with no escapes, so a trailing backslash
  // inside it stays literal.
  if (!line.empty() && line[0] == '"') {
    size_t end = line.find('"', 1);
    program = std::string(line.substr(1, end - 1));
    i = end + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      program += line[i++];
    }
  }
  out.push_back(program);
  for (;;) {
    // Blanks and tabs between arguments are skipped. Reaching the end here means no argument is
    // left.
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
      ++i;
    }
    if (i >= line.size()) {
      return out;
    }
    std::string arg;
    bool quoted = false;
    // Outside quotes a blank or tab ends the argument; inside quotes it is kept.
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      size_t backslashes = 0;
      // Backslashes are counted first because their meaning depends on whether a double quote
      // follows.
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        // Example: 3 backslashes and a quote give 3/2 = 1 backslash and, because 3 is odd, a
        // literal quote. With 2 backslashes the result is 1 backslash and the quote toggles
        // `quoted`.
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        // When no quote follows, every counted backslash stands for itself.
        arg.append(backslashes, '\\');
        // The character is taken only if it belongs to the argument. A blank outside quotes is
        // left for the outer loop to end the argument.
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
          arg += line[i++];
        }
      }
    }
    out.push_back(arg);
  }
}

// Plain text and backslashes not followed by a quote pass through unchanged. Each blank, tab, line
// feed or vertical tab, and each quote, forces outer quotes. The cases with `a\"b` and trailing
// backslashes show the doubling.
TEST(QuoteWindowsArgumentTest, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string arg;
    std::string want;
  };
  const Case cases[] = {
      {"PROCESS", "PROCESS"},
      {"name='LeagueClientUx.exe'", "name='LeagueClientUx.exe'"},
      {R"(C:\Program Files\x)", R"("C:\Program Files\x")"},
      {R"(a\b\\c)", R"(a\b\\c)"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"a\tb", "\"a\tb\""},
      {"a\nb", "\"a\nb\""},
      {"a\vb", "\"a\vb\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(")", R"("\"")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(dir\ x\)", R"("dir\ x\\")"},
      {R"(x y\\)", R"("x y\\\\")"},
      {"$_ | % { 'q' }", R"("$_ | % { 'q' }")"},
      {"\xC3\xA9l\xC3\xAF se", "\"\xC3\xA9l\xC3\xAF se\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(QuoteWindowsArgument(c.arg), c.want);
  }
}

// Round trip: the built line, parsed back, must give "prog" followed by the very same arguments.
// This covers empty arguments, lone and doubled backslashes before quotes, leading and trailing
// blanks, and shell metacharacters.
TEST(WindowsCommandLineTest, ChildReadsBackEveryArgument) {
  const std::vector<std::vector<std::string>> lists = {
      {"PROCESS", "WHERE", "name='LeagueClientUx.exe'", "GET", "commandline"},
      {"-NoProfile", "-NonInteractive", "-Command",
       "Get-CimInstance -ClassName Win32_Process -Filter 'Name=''LeagueClientUx.exe''' | "
       "ForEach-Object { $_.CommandLine }"},
      {"", "", "a"},
      {"\\", "\\\\", "\"", "\"\"", "\\\"", "a\\", "a b\\", "a b\\\\", "\\\\\\\"x"},
      {" ", "\t", "  lead", "trail  ", "mid  dle"},
      {R"(C:\Users\me\Documents\LumoData\)", R"(\\server\share\)"},
      {"&|<>^%!()", "'single'", "\xE2\x80\xA8\xF0\x9F\x98\x80"},
  };
  for (const std::vector<std::string>& args : lists) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::expected<std::string, Error> line = WindowsCommandLine("prog", args);
    ASSERT_TRUE(line.has_value()) << line.error().message;
    std::vector<std::string> want = {"prog"};
    want.insert(want.end(), args.begin(), args.end());
    EXPECT_EQ(parseCommandLine(*line), want) << *line;
  }
}

// Arguments that need no quotes are joined with single blanks and nothing else.
TEST(WindowsCommandLineTest, ListingCommandIsNameAndArgumentsWithSingleBlanks) {
  std::expected<std::string, Error> line = WindowsCommandLine(
      "wmic", {"PROCESS", "WHERE", "name='LeagueClientUx.exe'", "GET", "commandline"});
  ASSERT_TRUE(line.has_value()) << line.error().message;
  EXPECT_EQ(*line, "wmic PROCESS WHERE name='LeagueClientUx.exe' GET commandline");
}

// Only a blank or tab puts the program name in quotes. The trailing backslash in `C:\a b\` stays
// single because the program name is read without escapes. The empty name becomes "".
TEST(WindowsCommandLineTest, ProgramNameIsQuotedWithoutEscapes) {
  struct Case {
    std::string program;
    std::string want;
  };
  const Case cases[] = {
      {"wmic", "wmic x"},
      {R"(C:\Windows\System32\wbem\WMIC.exe)", R"(C:\Windows\System32\wbem\WMIC.exe x)"},
      {R"(C:\Program Files\p.exe)", R"("C:\Program Files\p.exe" x)"},
      {R"(C:\a b\)", R"("C:\a b\" x)"},
      {"", R"("" x)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::expected<std::string, Error> line = WindowsCommandLine(c.program, {"x"});
    ASSERT_TRUE(line.has_value()) << line.error().message;
    EXPECT_EQ(*line, c.want);
    EXPECT_EQ(parseCommandLine(*line), (std::vector<std::string>{c.program, "x"}));
  }
}

// Each case must fail with exactly this message. The third case shows that an argument later in
// the list is checked as well.
TEST(WindowsCommandLineTest, RefusesWhatNoCommandLineCarries) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {std::string("wm\0ic", 5), {}, "program name holds a NUL character"},
      {"wm\"ic", {}, "program name holds a double quote"},
      {"wmic", {"ok", std::string("a\0b", 3)}, "argument holds a NUL character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::expected<std::string, Error> line = WindowsCommandLine(c.program, c.args);
    ASSERT_FALSE(line.has_value()) << *line;
    EXPECT_EQ(line.error().message, c.want);
  }
}

// Each case pins the exact candidate list and its order: .com before .exe, and PATH folders in
// order. It also covers skipped relative or empty folders, stripped quotes, and no added backslash
// after "/" or "\".
TEST(WindowsProgramCandidatesTest, SearchesAbsoluteFoldersOfPathInOrder) {
  struct Case {
    std::string name;
    std::string program;
    std::string path;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"plain name gets .com then .exe",
       "wmic",
       R"(C:\Windows\system32;C:\Windows\System32\Wbem)",
       {R"(C:\Windows\system32\wmic.com)", R"(C:\Windows\system32\wmic.exe)",
        R"(C:\Windows\System32\Wbem\wmic.com)", R"(C:\Windows\System32\Wbem\wmic.exe)"}},
      {"own extension in any case",
       "WMIC.EXE",
       R"(C:\a;Z:\b\)",
       {R"(C:\a\WMIC.EXE)", R"(Z:\b\WMIC.EXE)"}},
      {"a .com is tried as it is", "x.Com", R"(C:\a)", {R"(C:\a\x.Com)"}},
      {"scripts are never candidates",
       "fake.bat",
       R"(C:\a)",
       {R"(C:\a\fake.bat.com)", R"(C:\a\fake.bat.exe)"}},
      {"empty, relative and drive-relative folders skipped",
       "p",
       R"(;.;bin;C:rel;\rooted;C:\ok;;)",
       {R"(C:\ok\p.com)", R"(C:\ok\p.exe)"}},
      {"quoted folders and other separators",
       "p.exe",
       R"("C:\Program Files\Tools";c:/forward/;\\server\share)",
       {R"(C:\Program Files\Tools\p.exe)", R"(c:/forward/p.exe)", R"(\\server\share\p.exe)"}},
      {"a path names its file without any search",
       R"(C:\tools\wmic)",
       R"(C:\a)",
       {R"(C:\tools\wmic.com)", R"(C:\tools\wmic.exe)"}},
      {"a relative path names its file too", "bin/p.exe", R"(C:\a)", {"bin/p.exe"}},
      {"empty PATH", "wmic", "", {}},
      {"empty program", "", R"(C:\a)", {}},
  };
  // An empty PATH still gives an empty list, because its single empty folder is skipped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WindowsProgramCandidates(c.program, c.path), c.want);
  }
}

}  // namespace
}  // namespace lumo::opsys
