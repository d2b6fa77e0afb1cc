// Pacing the rebuilds of a side of the program whose loop keeps failing, so that a
// client that refuses every request does not turn a supervision loop into a hot loop.
#pragma once

#include <chrono>

namespace lumo::supervise {

// How rebuilds are paced: `first` after the first failure, twice as long after each
// further failure in a row, never more than `longest`. A run that lasted `healthy` or
// more ends the row, so its failure waits `first` again.
struct Pacing {
  std::chrono::milliseconds first = std::chrono::seconds(1);
  std::chrono::milliseconds longest = std::chrono::seconds(30);
  std::chrono::milliseconds healthy = std::chrono::seconds(60);
};

// Decides how long a supervision loop waits after a failed run before it builds the
// side again, as its Pacing says.
// Not shared between threads: each supervision loop owns one.
class RestartPacer {
 public:
  explicit RestartPacer(const Pacing& pacing = {}) : pacing(pacing), next(pacing.first) {}

  // The pause before the next setup, given how long the run that just failed lasted.
  std::chrono::milliseconds PauseAfter(std::chrono::steady_clock::duration runLength);

 private:
  Pacing pacing;
  std::chrono::milliseconds next;
};

}  // namespace lumo::supervise
