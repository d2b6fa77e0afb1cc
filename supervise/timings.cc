/*
 * Lists each duration of a Timings record by address so that Scaled can divide them in place;
 * sizes are not listed and stay as they are.
 */
#include "supervise/timings.h"

#include <algorithm>

namespace lumo::supervise {

std::vector<std::chrono::milliseconds*> Durations(Timings& timings) {
  return {
      &timings.discoveryPause,
      &timings.listing.timeLimit,
      &timings.client.connectTimeout,
      &timings.client.totalTimeout,
      &timings.staticData.versionList.connectTimeout,
      &timings.staticData.versionList.totalTimeout,
      &timings.staticData.championList.connectTimeout,
      &timings.staticData.championList.totalTimeout,
      &timings.loop.champSelect,
      &timings.loop.inProgress,
      &timings.loop.otherPhase,
      &timings.loop.afterGame,
      &timings.loop.matchmaking,
      &timings.pacing.first,
      &timings.pacing.longest,
      &timings.pacing.healthy,
  };
}

Timings Scaled(Timings timings, int divisor) {
  // Division truncates, and the 1 ms floor keeps a tiny result from becoming zero: 15 s / 50 gives
  // 300 ms, and 30 s / 1000000 gives 1 ms.
  for (std::chrono::milliseconds* d : Durations(timings)) {
    *d = std::max(*d / divisor, std::chrono::milliseconds(1));
  }
  return timings;
}

}  // namespace lumo::supervise
