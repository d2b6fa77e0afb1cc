#include "opsys/process.h"

namespace lumo::opsys {
namespace {

std::string sizeText(size_t bytes) {
  constexpr size_t kib = 1024;
  constexpr size_t mib = 1024 * kib;
  if (bytes >= mib && bytes % mib == 0) {
    return fmt::sprintf("%d MiB", bytes / mib);
  }
  if (bytes >= kib && bytes % kib == 0) {
    return fmt::sprintf("%d KiB", bytes / kib);
  }
  return fmt::sprintf("%d bytes", bytes);
}

std::string durationText(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) {
    return fmt::sprintf("%d s", d.count() / 1000);
  }
  return fmt::sprintf("%d ms", d.count());
}

}  // namespace

std::string OutputLimitFailure(const ProgramLimits& limits) {
  return fmt::sprintf("more than %s of output; the program was ended", sizeText(limits.maxOutput));
}

std::string TimeLimitFailure(const ProgramLimits& limits) {
  return fmt::sprintf("still running after %s; the program was ended",
                      durationText(limits.timeLimit));
}

}  // namespace lumo::opsys
