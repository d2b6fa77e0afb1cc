// Pacing the rebuilds of a side of the program whose loop keeps failing, so that a
// client that refuses every request does not turn a supervision loop into a hot loop.
#pragma once

#include <chrono>

namespace lumo {

// Decides how long a supervision loop waits after a failed run before it builds the
// side again: `first` after the first failure, twice as long after each further
// failure in a row, never more than `longest`. A run that lasted `healthy` or more
// ends the row, so its failure waits `first` again.
// Not shared between threads: each supervision loop owns one.
class RestartPacer {
 public:
  RestartPacer() = default;
  RestartPacer(std::chrono::milliseconds first, std::chrono::milliseconds longest,
               std::chrono::milliseconds healthy)
      : first(first), longest(longest), healthy(healthy), next(first) {}

  // The pause before the next setup, given how long the run that just failed lasted.
  std::chrono::milliseconds PauseAfter(std::chrono::steady_clock::duration runLength);

 private:
  std::chrono::milliseconds first = std::chrono::seconds(1);
  std::chrono::milliseconds longest = std::chrono::seconds(30);
  std::chrono::milliseconds healthy = std::chrono::seconds(60);
  std::chrono::milliseconds next = first;
};

}  // namespace lumo
