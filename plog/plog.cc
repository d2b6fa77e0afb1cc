#include "plog/plog.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <expected>
#include <iostream>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "errors/error.h"
#include "opsys/console.h"
#include "opsys/files.h"
#include "plog/writer.h"
#include "text/printable.h"

namespace lumo::plog {
namespace {

std::tm localNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local;
}

// Where the log goes. One lock covers a whole line on both, so lines from several
// threads never interleave in either.
struct Destinations {
  std::mutex mutex;
  std::optional<opsys::AppendFile> file;
  // Whether the open file takes the log alone; without a file, standard error has it.
  bool onlyFile = false;
  std::string fileName;
  std::uintmax_t limit = 0;
};

Destinations& destinations() {
  static Destinations d;
  return d;
}

// The writers live as long as the process: they are never destroyed, so that no exit
// waits for a stream.
StreamWriter& stdoutWriter() {
  static StreamWriter* writer = new StreamWriter(
      [](std::string_view bytes) {
        return opsys::WriteStandardStream(opsys::StandardStream_OUTPUT, bytes);
      },
      [](long long count) { return fmt::sprintf("(%d lines were not shown)\n", count); },
      streamLimit);
  return *writer;
}

StreamWriter& stderrWriter() {
  static StreamWriter* writer = new StreamWriter(
      [](std::string_view bytes) {
        return opsys::WriteStandardStream(opsys::StandardStream_ERROR, bytes);
      },
      [](long long count) {
        return FormatLine(
            localNow(),
            fmt::sprintf("%d log lines were not written to standard error (lumo.log has them)\n",
                         count));
      },
      streamLimit);
  return *writer;
}

// Hands the line to standard error's writer: each line goes out whole, in order.
void writeStderr(std::string line) {
  stderrWriter().Hand(std::move(line));
}

// Appends the line to the file, and begins a new file once this one has passed its
// limit. Requires: the lock is held and the file is open.
std::expected<void, Error> appendToFile(Destinations& d, std::string_view line) {
  if (std::expected<void, Error> appended = d.file->Append(line); !appended) {
    return appended;
  }
  if (d.file->Size() <= d.limit) {
    return {};
  }
  // Closed first: Windows renames no file that this process has open.
  d.file.reset();
  std::string older = d.fileName + ".1";
  if (std::expected<void, Error> renamed = opsys::RenameReplacing(d.fileName, older); !renamed) {
    return std::unexpected(
        Errorf("cannot rename it to %s: %s", text::Printable(older), renamed.error().message));
  }
  std::expected<opsys::AppendFile, Error> opened = opsys::OpenAppendFile(d.fileName);
  if (!opened) {
    return std::unexpected(opened.error());
  }
  d.file.emplace(std::move(*opened));
  return {};
}

// Leaves the file for the rest of the run and says why: standard error carries the log
// from now on. Requires: the lock is held.
void giveUpFile(Destinations& d, const Error& error) {
  d.file.reset();
  writeStderr(FormatLine(
      localNow(), fmt::sprintf("cannot write the log file %s: %s\n", text::Printable(d.fileName),
                               text::EscapeControls(error.message))));
}

void writeLine(std::string_view message, bool forceStderr) {
  std::string line = FormatLine(localNow(), message);
  Destinations& d = destinations();
  std::lock_guard<std::mutex> lock(d.mutex);
  bool onStderr = !d.file || !d.onlyFile || forceStderr;
  if (onStderr) {
    writeStderr(line);
  }
  if (!d.file) {
    return;
  }
  if (std::expected<void, Error> appended = appendToFile(d, line); !appended) {
    giveUpFile(d, appended.error());
    if (!onStderr) {
      writeStderr(line);
    }
  }
}

}  // namespace

std::string FormatLine(const std::tm& local, std::string_view message) {
  std::string line =
      fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  line.append(message);
  if (line.back() != '\n') {
    line.push_back('\n');
  }
  return line;
}

void Write(std::string_view message) {
  writeLine(message, false);
}

void WriteAndExit(std::string_view message, std::chrono::milliseconds wait) {
  writeLine(message, true);
  EndProcess(1, wait);
}

std::streambuf* StandardOutput() {
  static LineBuffer* buffer = new LineBuffer(stdoutWriter());
  return buffer;
}

bool WaitForStreams(std::chrono::milliseconds wait) {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + wait;
  bool out = stdoutWriter().WaitUntilWritten(wait);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  bool err = stderrWriter().WaitUntilWritten(std::max(left, std::chrono::milliseconds::zero()));
  return out && err;
}

void EndProcess(int status, std::chrono::milliseconds wait) {
  std::cout.flush();
  WaitForStreams(wait);
  opsys::EndProcess(status);
}

void WriteAlsoToFile(const std::string& name, std::uintmax_t limit, bool onlyFile) {
  Destinations& d = destinations();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.file.reset();
  d.fileName = name;
  d.limit = limit;
  d.onlyFile = onlyFile;
  std::expected<opsys::AppendFile, Error> opened = opsys::OpenAppendFile(name);
  if (opened) {
    d.file.emplace(std::move(*opened));
  } else {
    giveUpFile(d, opened.error());
  }
}

void StopWritingToFile() {
  Destinations& d = destinations();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.file.reset();
}

}  // namespace lumo::plog
