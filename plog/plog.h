// The program's log on standard error and, once the data directory is open, in a file
// there: one line per call, stamped with the local date and time
// ("2026/12/17 09:05:03 message"), no prefix and no level.
// Safe from any thread: lines from several threads never interleave.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include <fmt/printf.h>

namespace lumo::plog {

// The whole log line for `message` at the local time `local`: the stamp, one blank,
// the message, and a line feed unless the message already ends with one.
std::string FormatLine(const std::tm& local, std::string_view message);

// Writes `message` as one log line stamped with the current local time, to standard
// error and to the log file (WriteAlsoToFile), under one lock, so that each line
// reaches both whole.
void Write(std::string_view message);

// Writes the line, to standard error even when the log file alone takes the log (a
// window held open for the player shows why the program ended), then ends the process
// with exit status 1 at once through opsys::EndProcess: other threads are not waited
// for and nothing is cleaned up (pending standard output is flushed; a console window
// of its own stays open until Enter is pressed).
[[noreturn]] void WriteAndExit(std::string_view message);

// The log file's name, in the data directory.
inline constexpr std::string_view fileName = "lumo.log";

// Writes every later line to the file `name` as well, which is opened here, once, for
// appending (made with the program's file permissions when missing). When a line makes
// the file larger than `limit` bytes, it is renamed `name` + ".1", replacing that file,
// and a new `name` is begun. With `onlyFile`, standard error no longer carries the log
// while the file takes it.
// When the file cannot be opened, written or renamed, standard error says so once in a
// log line, "cannot write the log file %s: %s", carries the log from then on (the line
// that failed included), and the file is left alone for the rest of the run.
// Replaces the file of an earlier call.
void WriteAlsoToFile(const std::string& name, std::uintmax_t limit, bool onlyFile);

// Closes the log file: standard error alone carries the log again.
void StopWritingToFile();

// The four wrappers below all write one line the same way; their names are the ones
// the program's log calls have always had, and say which kind of line a call writes
// (`ErrorfWithBackup`: a failure the program carries on past; `FatalfWithCode`: a
// failure that ends it with a status code).

// Start lines, such as "UI loop started".
template <typename... Args>
void Infof(std::string_view format, const Args&... args) {
  Write(fmt::sprintf(format, args...));
}

// Repeated status lines, such as "Current phase: %s\n"; every call writes a line.
template <typename... Args>
void Periodicf(std::string_view format, const Args&... args) {
  Write(fmt::sprintf(format, args...));
}

// Failures the program survives.
template <typename... Args>
void ErrorfWithBackup(std::string_view format, const Args&... args) {
  Write(fmt::sprintf(format, args...));
}

// Fatal failures: writes the line and ends the process with exit status 1.
template <typename... Args>
[[noreturn]] void FatalfWithCode(std::string_view format, const Args&... args) {
  WriteAndExit(fmt::sprintf(format, args...));
}

}  // namespace lumo::plog
