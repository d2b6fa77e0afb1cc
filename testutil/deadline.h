// Running a call that might hang with a deadline, so that a hang fails its test instead
// of stalling the whole suite.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace lumo::testutil {

// The deadline of one case of a test that reads or locks files that may not be what
// they seem: ample for a call that returns, even under Wine on a loaded machine, short
// enough for a suite that meets a hang.
inline constexpr std::chrono::seconds fileCallDeadline{30};

// Runs `work` on a thread of its own and gives its result, or std::nullopt when it has
// not returned within `deadline`. The thread of a call that has not returned is left
// running, detached, so `work` must own everything it uses (capture by value).
// The result is looked for in short slices, so that a wake-up the thread library misses
// (seen under Wine) costs a slice, never the whole deadline.
template <typename F>
std::optional<std::invoke_result_t<F>> WithinDeadline(std::chrono::milliseconds deadline, F work) {
  using Result = std::invoke_result_t<F>;
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> future = promise->get_future();
  std::thread([promise, work = std::move(work)]() mutable { promise->set_value(work()); }).detach();
  constexpr std::chrono::milliseconds slice{20};
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (future.wait_for(slice) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() >= end) {
      return std::nullopt;
    }
  }
  return future.get();
}

}  // namespace lumo::testutil
