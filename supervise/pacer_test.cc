/*
 * Checks RestartPacer::PauseAfter, which takes how long the last run lasted and gives the pause
 * before the next rebuild. Each case feeds its runs in order to one fresh pacer and checks each
 * pause.
 */
#include "supervise/pacer.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumo::supervise {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RestartPacerTest, PausesFollowTheRunsThatFailed) {
  struct Step {
    seconds runLength;
    seconds wantPause;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  // With the default pacing, pauses start at 1 s and double with each failed run in a row, up to
  // 30 s. A 59 s run still counts as failed, while 60 s or more starts again at 1 s.
  const Case cases[] = {
      {"failures in a row double up to the longest pause",
       {{seconds(0), seconds(1)},
        {seconds(0), seconds(2)},
        {seconds(5), seconds(4)},
        {seconds(0), seconds(8)},
        {seconds(0), seconds(16)},
        {seconds(0), seconds(30)},
        {seconds(59), seconds(30)}}},
      {"a long run starts afresh",
       {{seconds(0), seconds(1)},
        {seconds(0), seconds(2)},
        {seconds(0), seconds(4)},
        {seconds(60), seconds(1)},
        {seconds(0), seconds(2)}}},
      {"a long first run", {{seconds(3600), seconds(1)}, {seconds(1), seconds(2)}}},
      {"every run long", {{seconds(61), seconds(1)}, {seconds(61), seconds(1)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestartPacer pacer;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(pacer.PauseAfter(c.steps[i].runLength), c.steps[i].wantPause);
    }
  }
}

TEST(RestartPacerTest, LimitsNeedNotBePowersOfTwoApart) {
  RestartPacer pacer(Pacing{milliseconds(3), milliseconds(10), milliseconds(100)});
  const milliseconds want[] = {milliseconds(3), milliseconds(6), milliseconds(10),
                               milliseconds(10)};
  // 3 ms doubles to 6 ms, then 12 ms is capped at 10 ms and stays there.
  for (milliseconds w : want) {
    EXPECT_EQ(pacer.PauseAfter(milliseconds(99)), w);
  }
  // A run of 100 ms reaches the reset length, so the pause drops back to the first one.
  EXPECT_EQ(pacer.PauseAfter(milliseconds(100)), milliseconds(3));
}

}  // namespace
}  // namespace lumo::supervise
