/*
 * Builds the failure text of a run ended at a limit; an output limit of size_t{64} << 10 gives
 * "more than 64 KiB of output; the program was ended".
 */
#include "opsys/process.h"

#include "text/sizes.h"

namespace lumo::opsys {
std::string OutputLimitFailure(const ProgramLimits& limits) {
  return fmt::sprintf("more than %s of output; the program was ended",
                      text::SizeText(limits.maxOutput));
}

std::string TimeLimitFailure(const ProgramLimits& limits) {
  return fmt::sprintf("still running after %s; the program was ended",
                      text::DurationText(limits.timeLimit));
}

}  // namespace lumo::opsys
