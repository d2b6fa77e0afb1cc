// Running a call that might hang with a deadline, so that a hang fails its test instead
// of stalling the whole suite.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumo::testutil {

// The deadline of one case of a test that reads or locks files that may not be what
// they seem: ample for a call that returns, even under Wine on a loaded machine, short
// enough for a suite that meets a hang.
inline constexpr std::chrono::seconds fileCallDeadline{30};

// Keeps, for the rest of the process, the thread of a call that did not return in time.
// A thread is never detached: one detached as soon as it was made has been seen, in the
// Windows build under Wine, never to run at all.
inline void KeepRunning(std::thread thread) {
  static std::mutex mutex;
  static auto* kept = new std::vector<std::thread>;  // never destroyed, never joined
  std::lock_guard<std::mutex> lock(mutex);
  kept->push_back(std::move(thread));
}

// Runs `work` on a thread of its own and gives its result, or std::nullopt when it has
// not returned within `deadline`. The thread of a call that has not returned is left
// running (KeepRunning), so `work` must own everything it uses (capture by value).
// The result is looked for in short slices, so that a wake-up the thread library misses
// (seen under Wine) costs a slice, never the whole deadline.
template <typename F>
std::optional<std::invoke_result_t<F>> WithinDeadline(std::chrono::milliseconds deadline, F work) {
  using Result = std::invoke_result_t<F>;
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> future = promise->get_future();
  std::thread thread([promise, work = std::move(work)]() mutable { promise->set_value(work()); });
  constexpr std::chrono::milliseconds slice{20};
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (future.wait_for(slice) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() >= end) {
      KeepRunning(std::move(thread));
      return std::nullopt;
    }
  }
  thread.join();
  return future.get();
}

}  // namespace lumo::testutil
