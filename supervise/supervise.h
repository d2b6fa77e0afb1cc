// Keeping the program's two sides running: the console side in the calling thread and
// the background side in a thread of its own. Each side is built by its setup and
// built again, after a paced wait, when its loop fails; that is how the program follows
// a client that was closed or restarted.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <stop_token>
#include <string_view>

#include "errors/error.h"
#include "supervise/pacer.h"
#include "supervise/timings.h"
#include "ui/ui.h"

namespace lumo::supervise {

// The clock the supervision loops read and the pause they take. Tests pass their own.
struct Time {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The steady clock and a real pause of the calling thread.
Time RealTime();

// A built console side: runs the dialogue once and tells how it ended.
using ConsoleRun = std::function<ui::LoopEnd()>;
// Builds the console side; may block (it waits for the client).
using ConsoleSetup = std::function<ConsoleRun()>;

// A built background side: runs its loop and returns the error that ended it.
using BackgroundRun = std::function<Error()>;
// Builds the background side, or fails (logged, then paced like a failed loop); may
// block (it waits for the client).
using BackgroundSetup = std::function<std::expected<BackgroundRun, Error>()>;

// Runs the console side until its input has ended: builds it with `setup`, runs it,
// logs "ui loop failed: %s\n" when a run ends, and builds it again after the pause
// that `pacing` gives for the run's length. Returns after the run that saw the end of
// the input, having logged it once; it is not built again.
void SuperviseUI(const ConsoleSetup& setup, const Pacing& pacing, const Time& time);

// Runs the background side until `stop` is requested (checked before each setup and
// each pause): builds it with `setup` and runs it. A failed setup is logged as its
// error and a failed run as "background loop failed: %s\n"; either is followed by the
// pause that `pacing` gives for the run's length (zero for a failed setup).
void SuperviseBackground(const BackgroundSetup& setup, const Pacing& pacing, const Time& time,
                         const std::stop_token& stop = {});

// Readies the process for either entry program: a reader that is gone or a file-size
// limit ends no write of it (opsys::IgnoreOutputSignals), standard output written by the line,
// the standard streams left binary (opsys::SetBinaryStdio) and a console that shows
// UTF-8 (opsys::UseUTF8Console). Whatever the process needs before it reads or writes
// anything belongs here. Call once, first thing, from the main thread.
void PrepareProcess();

// The running program: hands the player's lines on standard output to their own writer
// (plog::StandardOutput), opens the settings store (ending the process with status 1
// when it cannot, or when another Lumo holds the data directory), from then on writes
// the log to plog::fileName in the data directory as well (there alone in a console
// window of its own, opsys::LogOnlyToFile), then keeps the two sides running with
// `timings`, the background side in a thread of its own and the console side in the
// calling thread. The sides share the store, the champion data, the client's address
// (published by the background side's discovery) and the start lock, and nothing else;
// the background side looks for the client only once the console's banner is out.
// Whenever champion data is had (the newest cached list at start, each setup of the
// background side), entries saved under typed names are adopted by their champions
// (champdata::AdoptTypedEntries). The log's first line, "Lumo <version> started", is written
// once the log file is open, so that a window of its own never shows it. Never returns:
// once the input has ended, the background side runs on until the process is ended from
// outside.
[[noreturn]] void Run(const Timings& timings, std::string_view version);

}  // namespace lumo::supervise
