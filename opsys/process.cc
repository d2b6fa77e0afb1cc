#include "opsys/process.h"

#include "text/sizes.h"

namespace lumo::opsys {
namespace {

std::string durationText(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) {
    return fmt::sprintf("%d s", d.count() / 1000);
  }
  return fmt::sprintf("%d ms", d.count());
}

}  // namespace

std::string OutputLimitFailure(const ProgramLimits& limits) {
  return fmt::sprintf("more than %s of output; the program was ended",
                      text::SizeText(limits.maxOutput));
}

std::string TimeLimitFailure(const ProgramLimits& limits) {
  return fmt::sprintf("still running after %s; the program was ended",
                      durationText(limits.timeLimit));
}

}  // namespace lumo::opsys
