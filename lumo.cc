// The entry program. It opens the settings store, then keeps the two sides of the
// program running: the console side in the main thread and the background side in a
// thread of its own. Each side is built by its setup (find the client, connect, build
// the side's record) and rebuilt when its loop fails, which is how the program
// follows a client that was closed or restarted. The two sides share the settings store
// and the champion data (filled by the background setup, read by the console), and
// nothing else.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/printf.h>

#include "background/background.h"
#include "champdata/cache.h"
#include "champdata/champdata.h"
#include "champdata/update.h"
#include "cli/cli.h"
#include "constants/constants.h"
#include "datadragon/datadragon.h"
#include "discovery.h"
#include "errors/error.h"
#include "lolclient/lolclient.h"
#include "opsys/console.h"
#include "opsys/opsys.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "supervise.h"
#include "text/printable.h"
#include "ui/ui.h"
#include "version/version.h"

namespace lumo {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for the client and opens a fresh connection to it. Ends the process when the
// client cannot be looked for.
std::shared_ptr<lolclient::LoLClient> connectToClient(const opsys::OpSys& opSys,
                                                      StartLock& startLock) {
  std::expected<ClientInfo, Error> info = waitForPortAndToken(opSys, startLock, std::cout);
  if (!info) {
    plog::FatalfWithCode("error getting port and auth token: %s\n",
                         text::EscapeControls(info.error().message));
  }
  return std::make_shared<lolclient::LoLClient>(
      lolclient::NewLoLClient(std::move(info->authToken), constants::clientURL, info->port));
}

// Builds the console side. Blocks until the client runs.
ui::UI setupUI(const opsys::OpSys& opSys, std::shared_ptr<settingsdb::SettingsDB> settingsDB,
               std::shared_ptr<const champdata::ChampionData> championData, StartLock& startLock) {
  return ui::NewUI(connectToClient(opSys, startLock), std::move(settingsDB),
                   std::move(championData));
}

// Builds the background side with the newest champion data the program can have: the
// cached list of the newest version, else a download (then cached), else the newest
// cached list; `championData` gets it too. Blocks until the client runs. Fails, having
// told the user once per outage (`notices`), when there is no champion data at all.
std::expected<background::Background, Error> setupBackground(
    const opsys::OpSys& opSys, std::shared_ptr<settingsdb::SettingsDB> settingsDB,
    StartLock& startLock, champdata::ChampionData& championData, champdata::Notices& notices) {
  std::shared_ptr<lolclient::LoLClient> lolClient = connectToClient(opSys, startLock);
  auto championMap =
      champdata::UpdateChampionData(datadragon::NewDataDragonClient(), champdata::ChampionCache(),
                                    championData, notices, std::cout);
  if (!championMap) {
    return std::unexpected(championMap.error());
  }
  return background::NewBackground(std::move(lolClient), std::move(*championMap),
                                   std::move(settingsDB));
}

// Runs the background side for ever, rebuilding it after each failure of its setup or
// its loop. The records of a run are shared, so after-game saves that the run started
// keep them alive.
[[noreturn]] void superviseBackground(opsys::OpSys opSys,
                                      std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                                      StartLock& startLock,
                                      std::shared_ptr<champdata::ChampionData> championData) {
  RestartPacer pacer;
  champdata::Notices notices;
  for (;;) {
    std::expected<background::Background, Error> side =
        setupBackground(opSys, settingsDB, startLock, *championData, notices);
    if (!side) {
      plog::ErrorfWithBackup("%s\n", text::EscapeControls(side.error().message));
      std::this_thread::sleep_for(pacer.PauseAfter(Clock::duration::zero()));
      continue;
    }
    Clock::time_point started = Clock::now();
    Error err = side->Loop(std::cout);
    plog::ErrorfWithBackup("background loop failed: %s\n", text::EscapeControls(err.message));
    std::this_thread::sleep_for(pacer.PauseAfter(Clock::now() - started));
  }
}

// Runs the console side, rebuilding it after each failure. Returns once standard input
// has ended: no further line can come, so the console side stops for good.
void superviseUI(const opsys::OpSys& opSys,
                 const std::shared_ptr<settingsdb::SettingsDB>& settingsDB,
                 const std::shared_ptr<champdata::ChampionData>& championData,
                 StartLock& startLock) {
  RestartPacer pacer;
  for (;;) {
    ui::UI side = setupUI(opSys, settingsDB, championData, startLock);
    Clock::time_point started = Clock::now();
    ui::LoopEnd end = side.Loop(std::cin, std::cout);
    // The C library's standard input shows a failed read as its end, and keeps the
    // failure marked: only a real end of the input stops the console side.
    if (end.inputEnded && std::ferror(stdin)) {
      std::clearerr(stdin);
      std::cin.clear();
      end = ui::LoopEnd{Error{"unable to read standard input"}};
    }
    plog::ErrorfWithBackup("ui loop failed: %s\n", text::EscapeControls(end.error.message));
    if (end.inputEnded) {
      return;
    }
    std::this_thread::sleep_for(pacer.PauseAfter(Clock::now() - started));
  }
}

// Start-up: the platform identity, the store, the start lock, the background thread,
// then the console side in the calling thread. Never returns.
[[noreturn]] void run() {
  const opsys::OpSys opSys = opsys::Native();
  std::expected<std::optional<settingsdb::SettingsDB>, Error> store =
      settingsdb::NewSettingsDB(opSys);
  if (!store) {
    plog::FatalfWithCode("%s\n", text::EscapeControls(store.error().message));
  }
  // One Lumo per data directory: the store holds the directory's lock until the process
  // ends.
  if (!*store) {
    std::cout << "Lumo is already running.\n" << std::flush;
    opsys::EndProcess(1);
  }
  auto settingsDB = std::make_shared<settingsdb::SettingsDB>(std::move(**store));
  // Shared by both threads for the life of the process.
  static StartLock startLock;
  // The newest champion data: the background setup fills it, the console reads it.
  auto championData = std::make_shared<champdata::ChampionData>();

  std::thread backgroundTask(superviseBackground, opSys, settingsDB, std::ref(startLock),
                             championData);
  superviseUI(opSys, settingsDB, championData, startLock);
  // The console side has stopped; the background side runs until the process is ended
  // from outside, so this waits for ever.
  backgroundTask.join();
  std::_Exit(0);
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

// Answers --version, --help and wrong arguments, each of which ends the process.
[[noreturn]] void answerArguments(cli::Action action) {
  switch (action) {
    case cli::Action_VERSION:
      std::fputs(cli::VersionText(version::Version()).c_str(), stdout);
      opsys::EndProcess(0);
    case cli::Action_HELP: {
      std::expected<std::string, Error> dataDirectory = settingsdb::DataDirectory(opsys::Native());
      // The path holds the user's name, which comes from outside.
      std::string shown =
          dataDirectory
              ? text::Printable(*dataDirectory)
              : fmt::sprintf("(not known: %s)", text::Printable(dataDirectory.error().message));
      std::fputs(cli::HelpText(shown).c_str(), stdout);
      opsys::EndProcess(0);
    }
    default:
      std::fputs(cli::UsageText().c_str(), stderr);
      opsys::EndProcess(2);
  }
}

}  // namespace
}  // namespace lumo

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  lumo::opsys::SetBinaryStdio();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (lumo::cli::Action action = lumo::cli::ParseArguments(args); action != lumo::cli::Action_RUN) {
    lumo::answerArguments(action);
  }
  lumo::opsys::UseUTF8Console();
  lumo::plog::Infof("Lumo %s started\n", lumo::version::Version());
  lumo::run();
}
