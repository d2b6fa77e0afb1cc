// The program's log on standard error and, once the data directory is open, in a file
// there: one line per call, stamped with the local date and time
// ("2026/12/17 09:05:03 message"), no prefix and no level. Also the program's standard
// output for the lines meant for the player.
// Neither stream is written in place: its lines are handed to a thread of its own
// (plog/writer.h), so a stream that takes nothing never holds back the caller; at most
// 1 MiB waits for each, and what would pass that is dropped and counted, standard
// output saying "(%d lines were not shown)" and standard error "%d log lines were not
// written to standard error (lumo.log has them)" once the stream takes output again.
// Safe from any thread: lines from several threads never interleave.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <streambuf>
#include <string>
#include <string_view>

#include <fmt/printf.h>

#include "plog/writer.h"

namespace lumo::plog {

// The whole log line for `message` at the local time `local`: the stamp, one blank,
// the message, and a line feed unless the message already ends with one.
std::string FormatLine(const std::tm& local, std::string_view message);

// Writes `message` as one log line stamped with the current local time, to the log
// file (WriteAlsoToFile) at once, and hands it to standard error's writer, under one
// lock, so that each line reaches both whole and in the same order. Never waits for
// standard error.
void Write(std::string_view message);

// Standard output for the lines meant for the player: the buffer of a stream that is
// passed where standard output would be (std::cout.rdbuf(plog::StandardOutput())).
// It hands each thread's text to standard output's writer line by line, and the rest
// of a line when the stream is flushed; it never waits for standard output, never
// fails, and is never destroyed.
std::streambuf* StandardOutput();

// Waits until the lines handed to standard output's and standard error's writers have
// been written (or dropped with a stream that is gone), for `wait` at most in all.
// Returns whether nothing waits any longer.
bool WaitForStreams(std::chrono::milliseconds wait);

// Ends the process with exit status `status` through opsys::EndProcess, once the lines
// handed over for standard output and standard error have been written, or after
// `wait` (endWait: 2 s) when a stream takes nothing: other threads are not waited for
// and nothing is cleaned up (a console window of its own stays open until Enter is
// pressed).
[[noreturn]] void EndProcess(int status, std::chrono::milliseconds wait = endWait);

// Writes the line, to standard error even when the log file alone takes the log (a
// window held open for the player shows why the program ended), then ends the process
// with exit status 1 through EndProcess, waiting `wait` at most for the streams.
[[noreturn]] void WriteAndExit(std::string_view message, std::chrono::milliseconds wait = endWait);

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
