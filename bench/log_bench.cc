// The cost of one log line: on standard error alone (as before the log file), on
// standard error and in the log file, and in the log file alone (a console window of
// its own). Standard error goes to /dev/null and the file to a temporary folder, so the
// figures are the program's own work and the system calls, not a terminal's drawing.
// The file is set aside at its usual 1 MiB limit as often as the lines fill it.
// A line for standard error is handed to its writer's thread; BM_LogLineWrittenInPlace
// writes the same line on the caller's thread, as the log did before it had a writer,
// and BM_HandLine hands a finished line to a writer of its own.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>

#include "plog/plog.h"
#include "plog/writer.h"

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
  lumo::plog::WaitForStreams(std::chrono::seconds(60));
  std::fflush(stderr);
  ::dup2(savedStderr, 2);
  ::close(savedStderr);
  fs::remove_all(folder);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LogLine)->ArgName("where")->Arg(STDERR_ONLY)->Arg(STDERR_AND_FILE)->Arg(FILE_ONLY);

// The line on standard error written in place under a lock: stamped, written in one
// call and flushed, the caller waiting for the stream.
void BM_LogLineWrittenInPlace(benchmark::State& state) {
  std::fflush(stderr);
  const int savedStderr = ::dup(2);
  const int devNull = ::open("/dev/null", O_WRONLY);
  ::dup2(devNull, 2);
  ::close(devNull);
  std::mutex mutex;
  for (auto _ : state) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string line =
        lumo::plog::FormatLine(local, fmt::sprintf("Current phase: %s\n", "Champ select"));
    std::lock_guard<std::mutex> lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  ::dup2(savedStderr, 2);
  ::close(savedStderr);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LogLineWrittenInPlace);

// A finished line handed to a writer whose thread writes to /dev/null.
void BM_HandLine(benchmark::State& state) {
  const int devNull = ::open("/dev/null", O_WRONLY);
  {
    lumo::plog::StreamWriter writer(
        [devNull](std::string_view bytes) -> std::expected<void, lumo::Error> {
          if (::write(devNull, bytes.data(), bytes.size()) < 0) {
            return std::unexpected(lumo::Error{"write failed"});
          }
          return {};
        },
        [](long long count) { return fmt::sprintf("(%d lines were not shown)\n", count); },
        lumo::plog::streamLimit);
    const std::string line = "2026/12/17 09:05:03 Current phase: Champ select\n";
    for (auto _ : state) {
      writer.Hand(line);
    }
    writer.WaitUntilWritten(std::chrono::seconds(60));
  }
  ::close(devNull);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_HandLine);

}  // namespace
