// Waiting on a condition variable in slices. The Windows build's thread library has been
// seen (under Wine) to lose a wake-up now and then; a waiter that looks at its condition
// again every slice then loses one slice, never its whole wait or its thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lumo::opsys {

// How long a lost wake-up can hold a waiter back.
inline constexpr std::chrono::milliseconds waitSlice{100};

// Waits until `ready()` holds. Requires: `lock` holds the mutex that guards what
// `ready` reads, and whoever changes it notifies `changed`.
template <typename Ready>
void WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, Ready ready) {
  while (!ready()) {
    changed.wait_for(lock, waitSlice);
  }
}

// Waits until `ready()` holds or `wait` has passed; returns whether it holds.
template <typename Ready>
bool WaitUntilFor(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                  std::chrono::milliseconds wait, Ready ready) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (!ready()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) {
      return false;
    }
    changed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(end - now, waitSlice));
  }
  return true;
}

}  // namespace lumo::opsys
