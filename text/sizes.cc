/*
 * Turns byte counts and millisecond durations into short message texts, using the largest unit
 * that divides the value exactly.
 */
#include "text/sizes.h"

#include <fmt/printf.h>

namespace lumo::text {

std::string SizeText(std::size_t bytes) {
  constexpr std::size_t kib = 1024;
  constexpr std::size_t mib = 1024 * kib;
  // Only an exact multiple takes a unit, so 1536 bytes is no whole KiB and stays "1536 bytes".
  if (bytes >= mib && bytes % mib == 0) {
    return fmt::sprintf("%d MiB", bytes / mib);
  }
  if (bytes >= kib && bytes % kib == 0) {
    return fmt::sprintf("%d KiB", bytes / kib);
  }
  return fmt::sprintf("%d bytes", bytes);
}

std::string DurationText(std::chrono::milliseconds duration) {
  // Zero counts as whole seconds, so 0 ms gives "0 s".
  if (duration.count() % 1000 == 0) {
    return fmt::sprintf("%d s", duration.count() / 1000);
  }
  return fmt::sprintf("%d ms", duration.count());
}

}  // namespace lumo::text
