#include "plog/plog.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testutil/startgate.h"
#include "testutil/workdir.h"

namespace lumo::plog {
namespace {

namespace fs = std::filesystem;

// What standard error was given since CaptureStderr, once its writer has written it.
std::string capturedStderr() {
  EXPECT_TRUE(WaitForStreams(std::chrono::seconds(30)));
  return testing::internal::GetCapturedStderr();
}

std::tm at(int year, int mon, int day, int hour, int min, int sec) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  return t;
}

TEST(PlogTest, LineIsStampedAndEndsWithOneLineFeed) {
  struct Case {
    std::tm when;
    std::string_view message;
    std::string_view want;
  };
  const Case cases[] = {
      {at(2026, 1, 2, 3, 4, 5), "UI loop started", "2026/01/02 03:04:05 UI loop started\n"},
      {at(2026, 12, 31, 23, 59, 59), "Current phase: Lobby\n",
       "2026/12/31 23:59:59 Current phase: Lobby\n"},
      {at(999, 7, 8, 0, 0, 0), "x\n\n", "0999/07/08 00:00:00 x\n\n"},
      {at(2026, 7, 8, 0, 0, 0), "", "2026/07/08 00:00:00 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(FormatLine(c.when, c.message), c.want);
  }
}

TEST(PlogTest, WrappersFormatLikePrintf) {
  testing::internal::CaptureStderr();
  Infof("Background loop started");
  Periodicf("Current phase: %s\n", "Champ select");
  ErrorfWithBackup("ui loop failed: %s\n", "boom 100%");
  std::string out = capturedStderr();
  std::regex want(
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d Background loop started\n"
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d Current phase: Champ select\n"
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ui loop failed: boom 100%\n");
  EXPECT_TRUE(std::regex_match(out, want)) << out;
}

constexpr int threadCount = 4;
constexpr int linesPerThread = 1000;

// Logs linesPerThread lines from each of threadCount threads, which start together so
// that their lines meet.
void logFromSeveralThreads() {
  testutil::StartGate go(threadCount);
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([t, &go] {
      go.ArriveAndWait();
      for (int i = 0; i < linesPerThread; ++i) {
        Periodicf("thread %d line %d %s", t, i, std::string(100, 'a' + t));
      }
    });
  }
  for (std::thread& th : threads) {
    th.join();
  }
}

// Checks that `out` holds every line of logFromSeveralThreads, each whole.
void expectWholeLines(const std::string& out) {
  std::regex line("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d thread (\\d) line \\d+ ([a-d]{100})");
  size_t count = 0;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string text = out.substr(start, end - start);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    EXPECT_EQ(m[2].str(), std::string(100, 'a' + (m[1].str()[0] - '0')));
    ++count;
    start = end + 1;
  }
  EXPECT_EQ(count, static_cast<size_t>(threadCount * linesPerThread));
}

TEST(PlogTest, LinesFromSeveralThreadsDoNotInterleave) {
  testing::internal::CaptureStderr();
  logFromSeveralThreads();
  expectWholeLines(capturedStderr());
}

// Dots stand for the digits: GoogleTest's regular expressions differ by platform, and
// only the simplest forms mean the same everywhere.
// The death tests start the test program anew, so that the child has the writers'
// threads.
TEST(PlogTest, FatalWritesItsLineAndExitsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FatalfWithCode("unable to get champion map by key: %s\n", "no route"),
              testing::ExitedWithCode(1),
              "^..../../.. ..:..:.. unable to get champion map by key: no route\n$");
}

// Tests of the log file, each in a fresh working directory; standard error alone
// carries the log again after each.
class PlogFileTest : public testutil::InTempDirTest {
 protected:
  void TearDown() override {
    StopWritingToFile();
    testutil::InTempDirTest::TearDown();
  }
};

// The whole content of `name`, or std::nullopt when there is no such file.
std::optional<std::string> readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void putFile(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

// `text` with the stamp taken off each log line; other lines stay as they are.
std::string unstamped(const std::string& text) {
  static const std::regex stamp("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ",
                                std::regex::multiline);
  return std::regex_replace(text, stamp, "");
}

TEST_F(PlogFileTest, FileGetsTheLinesOfStandardErrorOrAloneTakesThem) {
  for (bool onlyFile : {false, true}) {
    SCOPED_TRACE(onlyFile ? "only the file" : "standard error and the file");
    putFile("lumo.log", "a line of an earlier run\n");
    testing::internal::CaptureStderr();
    WriteAlsoToFile("lumo.log", 1 << 20, onlyFile);
    Infof("Background loop started");
    Periodicf("Current phase: %s\n", "Champ select");
    ErrorfWithBackup("ui loop failed: %s\n", "boom 100%");
    std::string err = capturedStderr();
    std::optional<std::string> file = readFile("lumo.log");
    ASSERT_TRUE(file.has_value());
    const std::string lines =
        "Background loop started\nCurrent phase: Champ select\nui loop failed: boom 100%\n";
    EXPECT_EQ(unstamped(*file), "a line of an earlier run\n" + lines);
    EXPECT_EQ(unstamped(err), onlyFile ? "" : lines);
    if (!onlyFile) {
      EXPECT_EQ(*file, "a line of an earlier run\n" + err);
    }

    // Once the file is closed, standard error alone carries the log again.
    StopWritingToFile();
    testing::internal::CaptureStderr();
    Infof("after");
    EXPECT_EQ(unstamped(capturedStderr()), "after\n");
    EXPECT_EQ(readFile("lumo.log"), file);
    fs::remove("lumo.log");
  }
}

TEST_F(PlogFileTest, LinesFromSeveralThreadsAreWholeInTheFile) {
  WriteAlsoToFile("lumo.log", 1 << 30, true);
  testing::internal::CaptureStderr();
  logFromSeveralThreads();
  EXPECT_EQ(capturedStderr(), "");
  std::optional<std::string> file = readFile("lumo.log");
  ASSERT_TRUE(file.has_value());
  expectWholeLines(*file);
}

// A message that makes a log line of exactly `size` bytes (the stamp takes 20).
std::string messageOfLine(char c, size_t size) {
  return std::string(size - 21, c);
}

TEST_F(PlogFileTest, FileThatPassesItsLimitIsSetAsideAndANewOneBegun) {
  constexpr std::uintmax_t limit = 100;
  const std::string a60 = messageOfLine('a', 60) + "\n";
  const std::string b40 = messageOfLine('b', 40) + "\n";
  const std::string b41 = messageOfLine('b', 41) + "\n";
  const std::string c30 = messageOfLine('c', 30) + "\n";
  const std::string earlier(89, 'e');
  struct Case {
    std::string what;
    std::optional<std::string> log;    // lumo.log before
    std::optional<std::string> older;  // lumo.log.1 before
    std::vector<std::string> messages;
    std::optional<std::string> wantLog;    // unstamped
    std::optional<std::string> wantOlder;  // unstamped
  };
  const Case cases[] = {
      {"exactly at the limit", std::nullopt, std::nullopt, {a60, b40}, a60 + b40, std::nullopt},
      {"one byte over", std::nullopt, std::nullopt, {a60, b41}, "", a60 + b41},
      {"the older file is replaced", std::nullopt, "older\n", {a60, b41, c30}, c30, a60 + b41},
      {"the earlier run's bytes count",
       earlier + "\n",
       std::nullopt,
       {c30},
       "",
       earlier + "\n" + c30},
      {"a new file passes too", std::nullopt, std::nullopt, {a60, b41, a60, b41}, "", a60 + b41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("lumo.log");
    fs::remove("lumo.log.1");
    if (c.log) {
      putFile("lumo.log", *c.log);
    }
    if (c.older) {
      putFile("lumo.log.1", *c.older);
    }
    testing::internal::CaptureStderr();
    WriteAlsoToFile("lumo.log", limit, false);
    std::string lines;
    for (const std::string& m : c.messages) {
      Infof("%s", m);
      lines += m;
    }
    StopWritingToFile();
    EXPECT_EQ(unstamped(capturedStderr()), lines);
    std::optional<std::string> log = readFile("lumo.log");
    std::optional<std::string> older = readFile("lumo.log.1");
    EXPECT_EQ(log ? std::optional(unstamped(*log)) : std::nullopt, c.wantLog);
    EXPECT_EQ(older ? std::optional(unstamped(*older)) : std::nullopt, c.wantOlder);
  }
}

// The window held open after a fatal failure shows why: that line goes to standard
// error even when the file alone takes the log.
TEST_F(PlogFileTest, FatalLineReachesStandardErrorWhenOnlyTheFileTakesTheLog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        WriteAlsoToFile("lumo.log", 1 << 20, true);
        Infof("a line for the file alone");
        FatalfWithCode("unable to go on: %s\n", "no route");
      },
      testing::ExitedWithCode(1), "^..../../.. ..:..:.. unable to go on: no route\n$");
}

// Checks that `text` begins with the one notice that the log file cannot be written.
void expectOneNotice(const std::string& text) {
  static const std::regex notice("^cannot write the log file lumo\\.log: .+$");
  std::string lines = unstamped(text);
  size_t end = lines.find('\n');
  ASSERT_NE(end, std::string::npos) << text;
  EXPECT_TRUE(std::regex_match(lines.substr(0, end), notice)) << text;
  EXPECT_EQ(lines.find("cannot write the log file", end), std::string::npos) << text;
}

TEST_F(PlogFileTest, FileThatCannotBeWrittenIsSaidOnceAndStandardErrorKeepsTheLog) {
  struct Case {
    std::string what;
    std::function<void()> make;  // what stands in the way: fails for root too
    std::string untouched;       // a file outside that must stay as it was, if any
  };
  const Case cases[] = {
      {"the log file is a folder", [] { fs::create_directories("lumo.log/x"); }, ""},
      {"the older file is a folder, so the file cannot be set aside",
       [] { fs::create_directories("lumo.log.1/x"); }, ""},
#ifndef _WIN32
      // The log is never written through a symbolic link, which could lead anywhere.
      {"the log file is a symbolic link to a file",
       [] {
         std::ofstream("elsewhere") << "kept";
         fs::create_symlink("elsewhere", "lumo.log");
       },
       "elsewhere"},
      {"the log file is a dangling symbolic link",
       [] { fs::create_symlink("nowhere", "lumo.log"); }, "nowhere"},
#endif
  };
  const std::string big = messageOfLine('b', 120);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"lumo.log", "lumo.log.1", "elsewhere", "nowhere"}) {
      fs::remove_all(name);
    }
    c.make();
    std::optional<std::string> before;
    if (!c.untouched.empty()) {
      before = readFile(c.untouched);
    }
    testing::internal::CaptureStderr();
    // The window would show nothing but the notice and the lines: no line is lost.
    WriteAlsoToFile("lumo.log", 100, true);
    Infof("%s", big);
    Infof("second");
    Infof("third");
    std::string err = capturedStderr();
    expectOneNotice(err);
    std::string lines = unstamped(err);
    EXPECT_EQ(lines.substr(lines.find('\n') + 1), big + "\nsecond\nthird\n");
    if (!c.untouched.empty()) {
      EXPECT_EQ(readFile(c.untouched), before);
    }
  }
}

}  // namespace
}  // namespace lumo::plog
