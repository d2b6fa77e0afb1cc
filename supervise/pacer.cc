/*
 * Hands back the pending pause and doubles the next one, capped at longest.
 */
#include "supervise/pacer.h"

#include <algorithm>

namespace lumo::supervise {

std::chrono::milliseconds RestartPacer::PauseAfter(std::chrono::steady_clock::duration runLength) {
  if (runLength >= pacing.healthy) {
    next = pacing.first;
  }
  std::chrono::milliseconds pause = next;
  // Defaults give 1s, 2s, 4s, 8s, 16s, then 30s.
  next = std::min(next * 2, pacing.longest);
  return pause;
}

}  // namespace lumo::supervise
