// Every pause and every limit of the running program, in one record. The program runs
// with the defaults; a test build of the program runs the same code with all of them
// shortened, so that its end-to-end tests wait no real seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "background/background.h"
#include "datadragon/datadragon.h"
#include "fetch/limits.h"
#include "lolclient/lolclient.h"
#include "opsys/process.h"
#include "supervise/pacer.h"

namespace lumo::supervise {

struct Timings {
  // Between two looks for the client while it is not found.
  std::chrono::milliseconds discoveryPause = std::chrono::seconds(15);
  // The process listing that discovery runs: its output and its running time.
  opsys::ProgramLimits listing;
  // Requests to the client: connect and total time limits, answer sizes.
  fetch::Limits client = lolclient::defaultLimits;
  // Requests to the static-data service: time limits and answer sizes. A champion list
  // kept on disk is read back up to the size of its download.
  datadragon::Limits staticData;
  // The background loop's pauses after a turn, and the after-game save's wait.
  background::Pauses loop;
  // Rebuilds of a side whose setup or loop failed.
  Pacing pacing;
  // The size past which the log file is set aside as lumo.log.1 and a new one begun.
  std::uintmax_t logFileLimit = std::uintmax_t{1} << 20;
};

// Every duration of `timings`, each once: what Scaled shortens. A pause added to the
// record is added here, in one line; the record's test fails while one is missing.
std::vector<std::chrono::milliseconds*> Durations(Timings& timings);

// `timings` with every duration divided by `divisor` (at least 1 ms each); sizes stay.
// Requires: divisor >= 1.
Timings Scaled(Timings timings, int divisor);

}  // namespace lumo::supervise
