// Threads that start together, so that what they do meets.
#pragma once

#include <condition_variable>
#include <mutex>

#include "opsys/wait.h"

namespace lumo::testutil {

// A gate for `count` threads: each arrives and waits until all have arrived. Built on a
// mutex and a condition variable waited on in slices, because the thread library's own
// latch, on its atomic wait, can miss its wake-up under Wine and hang.
class StartGate {
 public:
  explicit StartGate(int count) : left(count) {}

  void ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex);
    if (--left <= 0) {
      opened.notify_all();
      return;
    }
    opsys::WaitUntil(opened, lock, [this] { return left <= 0; });
  }

 private:
  std::mutex mutex;
  std::condition_variable opened;
  int left;
};

}  // namespace lumo::testutil
