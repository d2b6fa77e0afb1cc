// Threads that start together, so that what they do meets.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lumo::testutil {

// A gate for `count` threads: each arrives and waits until all have arrived. Built on a
// mutex and a condition variable checked again in short slices, because the thread
// library's own latch, on its atomic wait, can miss its wake-up under Wine and hang.
class StartGate {
 public:
  explicit StartGate(int count) : left(count) {}

  void ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex);
    if (--left <= 0) {
      opened.notify_all();
      return;
    }
    while (left > 0) {
      opened.wait_for(lock, std::chrono::milliseconds(20));
    }
  }

 private:
  std::mutex mutex;
  std::condition_variable opened;
  int left;
};

}  // namespace lumo::testutil
