#include "plog/plog.h"

#include <latch>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace lumo::plog {
namespace {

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
  std::string out = testing::internal::GetCapturedStderr();
  std::regex want(
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d Background loop started\n"
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d Current phase: Champ select\n"
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ui loop failed: boom 100%\n");
  EXPECT_TRUE(std::regex_match(out, want)) << out;
}

TEST(PlogTest, LinesFromSeveralThreadsDoNotInterleave) {
  constexpr int threadCount = 4;
  constexpr int linesPerThread = 1000;
  testing::internal::CaptureStderr();
  // The threads start writing together, so that their lines meet.
  std::latch go(threadCount);
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([t, &go] {
      go.arrive_and_wait();
      for (int i = 0; i < linesPerThread; ++i) {
        Periodicf("thread %d line %d %s", t, i, std::string(100, 'a' + t));
      }
    });
  }
  for (std::thread& th : threads) {
    th.join();
  }
  std::string out = testing::internal::GetCapturedStderr();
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

// Dots stand for the digits: GoogleTest's regular expressions differ by platform, and
// only the simplest forms mean the same everywhere.
TEST(PlogTest, FatalWritesItsLineAndExitsWithStatusOne) {
  EXPECT_EXIT(FatalfWithCode("unable to get champion map by key: %s\n", "no route"),
              testing::ExitedWithCode(1),
              "^..../../.. ..:..:.. unable to get champion map by key: no route\n$");
}

}  // namespace
}  // namespace lumo::plog
