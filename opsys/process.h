// Running an external program and capturing what it prints: the process listings that
// client discovery searches come from here.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "errors/error.h"

namespace lumo::opsys {

// How a program that was started came to its end.
struct ProgramRun {
  // Everything the program wrote to its standard output, byte for byte.
  std::string output;
  // 0 when the program succeeded; its exit status otherwise; -1 when it ended
  // without one (killed by a signal).
  int exitStatus = 0;
  // Why the run counts as failed, e.g. "exit status 1"; empty when exitStatus is 0.
  std::string failure;
};

// How much a program may print and how long it may run.
struct ProgramLimits {
  // The most bytes of standard output taken in.
  size_t maxOutput = size_t{4} << 20;
  // From the start until the program has ended.
  std::chrono::milliseconds timeLimit = std::chrono::seconds(30);
};

// Starts `program`, found through the executable search path (PATH), with `args` as its
// arguments, passed as they are: no shell reads them. The child reads the null device
// as its standard input; its standard error is discarded. Blocks until the child has
// closed its standard output and ended, and reaps it; at most for limits.timeLimit.
// A program that prints more than limits.maxOutput bytes, or is still running at the
// time limit, is ended (on POSIX systems with the programs it started, its process
// group) and reaped; its run has exitStatus -1, no output, and the failure
// "more than 4 MiB of output; the program was ended" or
// "still running after 30 s; the program was ended".
// Fails only when the program cannot be started (or its end cannot be waited for),
// with the system's message, e.g. `exec: "wmic": executable file not found in $PATH`.
// A program that starts and then fails is a ProgramRun with a non-zero exitStatus.
// Safe from several threads at once.
[[nodiscard]] std::expected<ProgramRun, Error> RunProgramToEnd(const std::string& program,
                                                               const std::vector<std::string>& args,
                                                               const ProgramLimits& limits = {});

// The failure texts of a run that passed one of `limits`.
std::string OutputLimitFailure(const ProgramLimits& limits);
std::string TimeLimitFailure(const ProgramLimits& limits);

// As RunProgramToEnd, but a run that does not end with status 0 is an error too, whose
// text is the run's failure ("exit status 2"); its output is dropped.
// Returns the program's standard output.
[[nodiscard]] inline std::expected<std::string, Error> RunProgram(
    const std::string& program, const std::vector<std::string>& args,
    const ProgramLimits& limits = {}) {
  std::expected<ProgramRun, Error> run = RunProgramToEnd(program, args, limits);
  if (!run) {
    return std::unexpected(run.error());
  }
  if (run->exitStatus != 0) {
    return std::unexpected(Error{run->failure});
  }
  return std::move(run->output);
}

}  // namespace lumo::opsys
