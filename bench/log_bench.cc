// The cost of one log line: on standard error alone (as before the log file), on
// standard error and in the log file, and in the log file alone (a console window of
// its own). Standard error goes to /dev/null and the file to a temporary folder, so the
// figures are the program's own work and the system calls, not a terminal's drawing.
// The file is set aside at its usual 1 MiB limit as often as the lines fill it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "plog/plog.h"

namespace {

namespace fs = std::filesystem;

enum Where { STDERR_ONLY, STDERR_AND_FILE, FILE_ONLY };

void BM_LogLine(benchmark::State& state) {
  const Where where = static_cast<Where>(state.range(0));
  std::fflush(stderr);
  const int savedStderr = ::dup(2);
  const int devNull = ::open("/dev/null", O_WRONLY);
  ::dup2(devNull, 2);
  ::close(devNull);
  const fs::path folder =
      fs::temp_directory_path() / ("lumo-log-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string file = (folder / "lumo.log").string();
  if (where != STDERR_ONLY) {
    lumo::plog::WriteAlsoToFile(file, 1u << 20, where == FILE_ONLY);
  }
  for (auto _ : state) {
    lumo::plog::Periodicf("Current phase: %s\n", "Champ select");
  }
  lumo::plog::StopWritingToFile();
  std::fflush(stderr);
  ::dup2(savedStderr, 2);
  ::close(savedStderr);
  fs::remove_all(folder);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LogLine)->ArgName("where")->Arg(STDERR_ONLY)->Arg(STDERR_AND_FILE)->Arg(FILE_ONLY);

}  // namespace
