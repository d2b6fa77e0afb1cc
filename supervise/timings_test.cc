#include "supervise/timings.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumo::supervise {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A size limit of a record of timings, which Scaled keeps, with its decided default.
struct SizeLimit {
  std::string what;
  std::uintmax_t got;
  std::uintmax_t want;
  // Where the member lies, to account for every byte of the record.
  const void* at;
  size_t bytes;
};

// Every size limit of `t`.
std::vector<SizeLimit> sizeLimits(const Timings& t) {
  auto row = [](std::string what, const auto& member, std::uintmax_t want) {
    return SizeLimit{std::move(what), member, want, &member, sizeof member};
  };
  return {
      row("listing output", t.listing.maxOutput, size_t{4} << 20),
      row("client answer", t.client.maxBody, size_t{8} << 20),
      row("version list", t.staticData.versionList.maxBody, size_t{1} << 20),
      row("champion list", t.staticData.championList.maxBody, size_t{32} << 20),
      row("log file", t.logFileLimit, size_t{1} << 20),
  };
}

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
      {"version list connect limit", t.staticData.versionList.connectTimeout, seconds(10)},
      {"version list total limit", t.staticData.versionList.totalTimeout, seconds(60)},
      {"champion list connect limit", t.staticData.championList.connectTimeout, seconds(10)},
      {"champion list total limit", t.staticData.championList.totalTimeout, seconds(60)},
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
  for (const SizeLimit& size : sizeLimits(t)) {
    EXPECT_EQ(size.got, size.want) << size.what;
  }
}

// The record holds durations and sizes alone, each eight bytes, so it has no padding:
// every byte of it lies in one of the durations Scaled shortens or in one of the size
// limits above. A member added to the record and to neither list (a pause that would
// stay full length in the fast program) leaves bytes over, and so does a duration
// listed twice or a member listed that is not in the record.
TEST(TimingsTest, EveryMemberIsAListedDurationOrSize) {
  Timings t;
  const auto* start = reinterpret_cast<const unsigned char*>(&t);
  std::vector<int> owners(sizeof(Timings), 0);
  auto own = [&](const void* at, size_t bytes, const std::string& what) {
    const auto* first = static_cast<const unsigned char*>(at);
    ASSERT_TRUE(first >= start && first + bytes <= start + sizeof(Timings))
        << what << " lies outside the record";
    for (size_t i = 0; i < bytes; i++) {
      owners[first - start + i]++;
    }
  };
  std::vector<milliseconds*> durations = Durations(t);
  for (size_t i = 0; i < durations.size(); i++) {
    own(durations[i], sizeof(milliseconds), "duration " + std::to_string(i));
  }
  for (const SizeLimit& size : sizeLimits(t)) {
    own(size.at, size.bytes, size.what);
  }
  std::vector<size_t> wrong;
  for (size_t i = 0; i < owners.size(); i++) {
    if (owners[i] != 1) {
      wrong.push_back(i);
    }
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " bytes of Timings, the first at offset "
                             << wrong.front() << ", lie in " << owners[wrong.front()]
                             << " listed members, not 1: a member is missing from Durations "
                                "(supervise/timings.cc) or from the size limits here, or is "
                                "listed twice";
}

TEST(TimingsTest, ScaledShortensEveryDurationAndKeepsSizes) {
  Timings t;
  Timings fast = Scaled(t, 50);
  std::vector<milliseconds*> before = Durations(t);
  std::vector<milliseconds*> after = Durations(fast);
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); i++) {
    EXPECT_EQ(*after[i], *before[i] / 50) << "duration " << i;
  }
  std::vector<SizeLimit> sizes = sizeLimits(t);
  std::vector<SizeLimit> fastSizes = sizeLimits(fast);
  for (size_t i = 0; i < sizes.size(); i++) {
    EXPECT_EQ(fastSizes[i].got, sizes[i].got) << sizes[i].what;
  }
  // The decided pauses divide evenly: the discovery pause of 15 s becomes 300 ms.
  EXPECT_EQ(fast.discoveryPause, milliseconds(300));

  // Never shorter than a millisecond: no pause turns into a busy loop.
  Timings shortest = Scaled(t, 1000000);
  for (milliseconds* d : Durations(shortest)) {
    EXPECT_EQ(*d, milliseconds(1));
  }
  Timings same = Scaled(t, 1);
  std::vector<milliseconds*> unchanged = Durations(same);
  for (size_t i = 0; i < before.size(); i++) {
    EXPECT_EQ(*unchanged[i], *before[i]) << "duration " << i;
  }
}

}  // namespace
}  // namespace lumo::supervise
