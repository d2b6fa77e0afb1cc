#include "supervise/supervise.h"

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil/capture.h"

namespace lumo::supervise {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// A clock that moves only when a side "runs" or the supervision pauses; the pauses
// are recorded.
struct FakeTime {
  Clock::time_point now{};
  std::vector<milliseconds> pauses;

  Time Get() {
    return Time{[this] { return now; },
                [this](milliseconds pause) {
                  pauses.push_back(pause);
                  now += pause;
                }};
  }
};

// How one built console side ends: after `runs` of clock time, with `end`.
struct ConsoleStep {
  milliseconds runs;
  ui::LoopEnd end;
};

std::vector<std::string> logLines(const std::string& log) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    // Each line after the stamp ("2026/12/17 09:05:03 ").
    lines.push_back(log.substr(start + 20, end - start - 20));
    start = end + 1;
  }
  return lines;
}

// The console side stops for good at the end of its input, after one log line, and is
// rebuilt, paced, after every other failure.
TEST(SuperviseUITest, EndOfInputStopsForGoodAndOtherFailuresRebuildPaced) {
  struct Case {
    std::string name;
    std::vector<ConsoleStep> steps;
    std::vector<milliseconds> wantPauses;
  };
  const ui::LoopEnd ended{Error{"end of standard input"}, true};
  const ui::LoopEnd readError{Error{"unable to read standard input"}, false};
  const Case cases[] = {
      {"input ends at once", {{seconds(0), ended}}, {}},
      {"read errors in a row double the pause",
       {{seconds(0), readError},
        {seconds(0), readError},
        {seconds(1), readError},
        {seconds(0), ended}},
       {seconds(1), seconds(2), seconds(4)}},
      {"a long run starts the pacing afresh",
       {{seconds(0), readError},
        {seconds(0), readError},
        {seconds(60), readError},
        {seconds(0), ended}},
       {seconds(1), seconds(2), seconds(1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTime time;
    size_t built = 0;
    testing::internal::CaptureStderr();
    SuperviseUI(
        [&]() -> ConsoleRun {
          const ConsoleStep& step = c.steps.at(built++);
          return [&time, &step] {
            time.now += step.runs;
            return step.end;
          };
        },
        Pacing{}, time.Get());
    std::vector<std::string> log = logLines(testutil::CapturedStderr());
    EXPECT_EQ(built, c.steps.size());
    EXPECT_EQ(time.pauses, c.wantPauses);
    ASSERT_EQ(log.size(), c.steps.size());
    for (size_t i = 0; i < log.size(); ++i) {
      EXPECT_EQ(log[i], "ui loop failed: " + c.steps[i].end.error.message);
    }
  }
}

// Failed setups and failed runs of the background side are logged and paced alike;
// a setup failure counts as a run of no length.
TEST(SuperviseBackgroundTest, FailuresAreLoggedAndPaced) {
  FakeTime time;
  std::stop_source stop;
  struct Step {
    bool setupFails;
    milliseconds runs;
  };
  const std::vector<Step> steps = {
      {true, seconds(0)},   {true, seconds(0)}, {false, seconds(10)},
      {false, seconds(90)}, {true, seconds(0)}, {false, seconds(0)},
  };
  size_t built = 0;
  testing::internal::CaptureStderr();
  SuperviseBackground(
      [&]() -> std::expected<BackgroundRun, Error> {
        const Step& step = steps.at(built++);
        if (built == steps.size()) {
          stop.request_stop();
        }
        if (step.setupFails) {
          return std::unexpected(Error{"unable to get most recent datadragon version: down"});
        }
        return [&time, &step] {
          time.now += step.runs;
          return Error{"Error performing GetGameSession request: closed"};
        };
      },
      Pacing{}, time.Get(), stop.get_token());
  std::vector<std::string> log = logLines(testutil::CapturedStderr());
  EXPECT_EQ(built, steps.size());
  // The last failure is followed by no pause: the stop was asked for.
  const std::vector<milliseconds> wantPauses = {seconds(1), seconds(2), seconds(4), seconds(1),
                                                seconds(2)};
  EXPECT_EQ(time.pauses, wantPauses);
  const std::vector<std::string> wantLog = {
      "unable to get most recent datadragon version: down",
      "unable to get most recent datadragon version: down",
      "background loop failed: Error performing GetGameSession request: closed",
      "background loop failed: Error performing GetGameSession request: closed",
      "unable to get most recent datadragon version: down",
      "background loop failed: Error performing GetGameSession request: closed",
  };
  EXPECT_EQ(log, wantLog);
}

// Outside text reaches the log escaped.
TEST(SuperviseBackgroundTest, ErrorTextsAreEscapedInTheLog) {
  FakeTime time;
  std::stop_source stop;
  testing::internal::CaptureStderr();
  SuperviseBackground(
      [&]() -> std::expected<BackgroundRun, Error> {
        stop.request_stop();
        return std::unexpected(Error{"bad\n\x1b[2Jname"});
      },
      Pacing{}, time.Get(), stop.get_token());
  std::vector<std::string> log = logLines(testutil::CapturedStderr());
  EXPECT_EQ(log, std::vector<std::string>{"bad\\n\\x1b[2Jname"});
}

}  // namespace
}  // namespace lumo::supervise
