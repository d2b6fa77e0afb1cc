/*
 * Checks that sizes and durations take a unit only when they divide into it exactly, and otherwise
 * fall back to bytes or milliseconds.
 */
#include "text/sizes.h"

#include <chrono>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

namespace lumo::text {
namespace {

TEST(SizeTextTest, WholeUnitsOrBytes) {
  // (1 << 20) + 1 is one byte past a MiB and divides into neither unit, and 1000 is no multiple of
  // 1024.
  const std::pair<std::size_t, std::string_view> cases[] = {{8 << 20, "8 MiB"},
                                                            {1 << 20, "1 MiB"},
                                                            {4096, "4 KiB"},
                                                            {1000, "1000 bytes"},
                                                            {(1 << 20) + 1, "1048577 bytes"},
                                                            {0, "0 bytes"}};
  for (const auto& [bytes, want] : cases) {
    EXPECT_EQ(SizeText(bytes), want);
  }
}

TEST(DurationTextTest, WholeSecondsOrMilliseconds) {
  using namespace std::chrono_literals;
  // 0ms shows as "0 s" because 0 % 1000 is 0, while 1500ms is not whole seconds.
  const std::pair<std::chrono::milliseconds, std::string_view> cases[] = {
      {30s, "30 s"},       {1s, "1 s"},   {20000ms, "20 s"}, {300ms, "300 ms"},
      {1500ms, "1500 ms"}, {1ms, "1 ms"}, {0ms, "0 s"},
  };
  for (const auto& [duration, want] : cases) {
    EXPECT_EQ(DurationText(duration), want);
  }
}

}  // namespace
}  // namespace lumo::text
