// The program's own standard streams and console window.
#pragma once

#include <expected>
#include <string_view>

#include "errors/error.h"

namespace lumo::opsys {

// The two streams the program writes its lines to.
enum StandardStream : int { StandardStream_OUTPUT = 1, StandardStream_ERROR = 2 };

// Writes all of `bytes` to `stream` through the system, past the C library's buffer and
// its lock, so that a write that waits holds nothing anybody else needs. Blocks while
// the stream takes nothing: a full pipe, a paused terminal, a console window with a
// selection in it. Fails with the system's own text when the stream's reader is gone
// (a closed pipe), the disk is full or the file passes a size limit; part of `bytes`
// may then have been written.
[[nodiscard]] std::expected<void, Error> WriteStandardStream(StandardStream stream,
                                                             std::string_view bytes);

// Has a write to a closed pipe, or past the size limit of the files the process may
// write, fail like any other write instead of ending the process (on POSIX, SIGPIPE and
// SIGXFSZ are ignored; Windows ends no process for either). Call once at start.
void IgnoreOutputSignals();

// Makes standard output and standard error pass bytes through exactly as written, so
// that every line ends in a single line feed on every platform (the Windows C runtime
// would otherwise write each "\n" as "\r\n"). Standard input keeps its line-end
// handling. Call once at start, before anything is written; does nothing where the
// streams already pass bytes through.
void SetBinaryStdio();

// On Windows, switches the console's input and output code pages to UTF-8 for the
// run, so that names outside ASCII are read and shown as typed. The code pages found
// are put back when the process ends through EndProcess, and when it is ended by
// Ctrl-C, Ctrl-Break or the closing of its window. Does nothing without a console and
// on other platforms. Call once, from the main thread, at start.
void UseUTF8Console();

// Whether a process that ends with exit status `status` keeps its console window
// open until Enter is pressed: only after an error, and only when it is the only one
// of the `consoleProcesses` attached to its console, so that the window was made for
// it (a double click) and would vanish with the message. 0 processes means no console.
bool ShouldHoldWindow(int consoleProcesses, int status);

// Whether the log belongs in its file alone: when this process is the only one of the
// `consoleProcesses` attached to its console (the window was made for it, a double
// click) and standard error is that console (`stderrIsConsole`), log lines would show
// among the lines meant for the player. Started from a terminal, or with standard error
// redirected, standard error keeps the log.
bool ShouldLogOnlyToFile(int consoleProcesses, bool stderrIsConsole);

// ShouldLogOnlyToFile for this process: on Windows, from the console's process count
// and whether standard error is a console; false on other platforms.
bool LogOnlyToFile();

// Ends the process with exit status `status` at once: other threads are not waited
// for, and standard output and standard error are flushed. Puts back the code pages
// that UseUTF8Console replaced. On Windows, when ShouldHoldWindow says so, first
// prints "Press Enter to close this window." on standard output and waits for a line
// or the end of standard input.
[[noreturn]] void EndProcess(int status);

}  // namespace lumo::opsys
