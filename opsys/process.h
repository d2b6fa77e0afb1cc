// Running an external program and capturing what it prints: the process listings that
// client discovery searches come from here.
#pragma once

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

// Starts `program`, found through the executable search path (PATH), with `args` as its
// arguments, passed as they are: no shell reads them. The child reads the null device
// as its standard input; its standard error is discarded. Blocks until the child has
// closed its standard output and ended, and reaps it.
// Fails only when the program cannot be started (or its end cannot be waited for),
// with the system's message, e.g. `exec: "wmic": executable file not found in $PATH`.
// A program that starts and then fails is a ProgramRun with a non-zero exitStatus.
// Safe from several threads at once.
[[nodiscard]] std::expected<ProgramRun, Error> RunProgramToEnd(
    const std::string& program, const std::vector<std::string>& args);

// As RunProgramToEnd, but a run that does not end with status 0 is an error too, whose
// text is the run's failure ("exit status 2"); its output is dropped.
// Returns the program's standard output.
[[nodiscard]] inline std::expected<std::string, Error> RunProgram(
    const std::string& program, const std::vector<std::string>& args) {
  std::expected<ProgramRun, Error> run = RunProgramToEnd(program, args);
  if (!run) {
    return std::unexpected(run.error());
  }
  if (run->exitStatus != 0) {
    return std::unexpected(Error{run->failure});
  }
  return std::move(run->output);
}

}  // namespace lumo::opsys
