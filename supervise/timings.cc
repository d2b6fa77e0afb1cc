#include "supervise/timings.h"

#include <algorithm>

namespace lumo::supervise {
namespace {

void scale(std::chrono::milliseconds& d, int divisor) {
  d = std::max(d / divisor, std::chrono::milliseconds(1));
}

}  // namespace

Timings Scaled(Timings timings, int divisor) {
  for (std::chrono::milliseconds* d : {
           &timings.discoveryPause,
           &timings.listing.timeLimit,
           &timings.client.connectTimeout,
           &timings.client.totalTimeout,
           &timings.staticData.connectTimeout,
           &timings.staticData.totalTimeout,
           &timings.loop.champSelect,
           &timings.loop.inProgress,
           &timings.loop.otherPhase,
           &timings.loop.afterGame,
           &timings.loop.matchmaking,
           &timings.pacing.first,
           &timings.pacing.longest,
           &timings.pacing.healthy,
       }) {
    scale(*d, divisor);
  }
  return timings;
}

}  // namespace lumo::supervise
