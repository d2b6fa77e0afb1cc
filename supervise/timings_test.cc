#include "supervise/timings.h"

#include <chrono>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace lumo::supervise {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The program's pauses and limits as players get them.
TEST(TimingsTest, DefaultsAreTheDecidedOnes) {
  const Timings t;
  struct Row {
    std::string what;
    milliseconds got;
    milliseconds want;
  };
  const Row durations[] = {
      {"discovery pause", t.discoveryPause, seconds(15)},
      {"listing time limit", t.listing.timeLimit, seconds(30)},
      {"client connect limit", t.client.connectTimeout, seconds(5)},
      {"client total limit", t.client.totalTimeout, seconds(20)},
      {"static data connect limit", t.staticData.connectTimeout, seconds(10)},
      {"static data total limit", t.staticData.totalTimeout, seconds(60)},
      {"pause in champion select", t.loop.champSelect, seconds(1)},
      {"pause during a game", t.loop.inProgress, seconds(5)},
      {"pause in other phases", t.loop.otherPhase, seconds(10)},
      {"after-game wait", t.loop.afterGame, seconds(5)},
      {"pause in matchmaking and ready check", t.loop.matchmaking, milliseconds(500)},
      {"first rebuild pause", t.pacing.first, seconds(1)},
      {"longest rebuild pause", t.pacing.longest, seconds(30)},
      {"run that resets the pacing", t.pacing.healthy, seconds(60)},
  };
  for (const Row& row : durations) {
    EXPECT_EQ(row.got, row.want) << row.what;
  }
  struct SizeRow {
    std::string what;
    size_t got;
    size_t want;
  };
  const SizeRow sizes[] = {
      {"listing output", t.listing.maxOutput, size_t{4} << 20},
      {"client answer", t.client.maxAnswer, size_t{8} << 20},
      {"version list", t.staticData.maxVersionList, size_t{1} << 20},
      {"champion list", t.staticData.maxChampionList, size_t{32} << 20},
      {"log file", t.logFileLimit, size_t{1} << 20},
  };
  for (const SizeRow& row : sizes) {
    EXPECT_EQ(row.got, row.want) << row.what;
  }
}

TEST(TimingsTest, ScaledShortensEveryDurationAndKeepsSizes) {
  const Timings t;
  const Timings fast = Scaled(t, 50);
  EXPECT_EQ(fast.discoveryPause, milliseconds(300));
  EXPECT_EQ(fast.listing.timeLimit, milliseconds(600));
  EXPECT_EQ(fast.client.connectTimeout, milliseconds(100));
  EXPECT_EQ(fast.client.totalTimeout, milliseconds(400));
  EXPECT_EQ(fast.staticData.connectTimeout, milliseconds(200));
  EXPECT_EQ(fast.staticData.totalTimeout, milliseconds(1200));
  EXPECT_EQ(fast.loop.champSelect, milliseconds(20));
  EXPECT_EQ(fast.loop.inProgress, milliseconds(100));
  EXPECT_EQ(fast.loop.otherPhase, milliseconds(200));
  EXPECT_EQ(fast.loop.afterGame, milliseconds(100));
  EXPECT_EQ(fast.loop.matchmaking, milliseconds(10));
  EXPECT_EQ(fast.pacing.first, milliseconds(20));
  EXPECT_EQ(fast.pacing.longest, milliseconds(600));
  EXPECT_EQ(fast.pacing.healthy, milliseconds(1200));
  EXPECT_EQ(fast.listing.maxOutput, t.listing.maxOutput);
  EXPECT_EQ(fast.client.maxAnswer, t.client.maxAnswer);
  EXPECT_EQ(fast.staticData.maxChampionList, t.staticData.maxChampionList);
  EXPECT_EQ(fast.logFileLimit, t.logFileLimit);

  // Never shorter than a millisecond: no pause turns into a busy loop.
  EXPECT_EQ(Scaled(t, 1000000).loop.champSelect, milliseconds(1));
  EXPECT_EQ(Scaled(t, 1).discoveryPause, t.discoveryPause);
}

}  // namespace
}  // namespace lumo::supervise
