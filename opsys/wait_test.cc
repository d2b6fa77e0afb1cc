#include "opsys/wait.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace lumo::opsys {
namespace {

// A change whose notification never comes (as when the thread library loses it) is
// still seen by the waiter, one slice later.
TEST(WaitTest, AChangeWithoutItsWakeUpIsSeenInTheNextSlice) {
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> lock(mutex);
    ready = true;  // and nobody notifies
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    WaitUntil(changed, lock, [&] { return ready; });
    EXPECT_TRUE(ready);
  }
  setter.join();
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_TRUE(WaitUntilFor(changed, lock, std::chrono::hours(1), [&] { return ready; }));
}

TEST(WaitTest, AWaitWithALimitEndsWhenTheLimitHasPassed) {
  std::mutex mutex;
  std::condition_variable changed;
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_FALSE(WaitUntilFor(changed, lock, std::chrono::milliseconds(30), [] { return false; }));
  EXPECT_TRUE(WaitUntilFor(changed, lock, std::chrono::milliseconds(0), [] { return true; }));
}

}  // namespace
}  // namespace lumo::opsys
