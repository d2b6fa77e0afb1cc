/*
 * Returns the stored pause, then doubles it for the next failure, capped at longest.
 */
#include "supervise.h"

#include <algorithm>

namespace lumo {

std::chrono::milliseconds RestartPacer::PauseAfter(std::chrono::steady_clock::duration runLength) {
  if (runLength >= healthy) {
    next = first;
  }
  std::chrono::milliseconds pause = next;
  next = std::min(next * 2, longest);
  return pause;
}

}  // namespace lumo
