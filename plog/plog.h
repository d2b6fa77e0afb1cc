// The program's log on standard error: one line per call, stamped with the local
// date and time ("2026/12/17 09:05:03 message"), no prefix and no level.
// Safe from any thread: lines from several threads never interleave.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include <fmt/printf.h>

namespace lumo::plog {

// The whole log line for `message` at the local time `local`: the stamp, one blank,
// the message, and a line feed unless the message already ends with one.
std::string FormatLine(const std::tm& local, std::string_view message);

// Writes `message` as one log line stamped with the current local time.
void Write(std::string_view message);

// Writes the line, then ends the process with exit status 1 at once through
// opsys::EndProcess: other threads are not waited for and nothing is cleaned up
// (pending standard output is flushed; a console window of its own stays open until
// Enter is pressed).
[[noreturn]] void WriteAndExit(std::string_view message);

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
