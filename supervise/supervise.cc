#include "supervise/supervise.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "background/background.h"
#include "champdata/cache.h"
#include "champdata/champdata.h"
#include "champdata/update.h"
#include "constants/constants.h"
#include "datadragon/datadragon.h"
#include "discovery/discovery.h"
#include "lolclient/lolclient.h"
#include "opsys/console.h"
#include "opsys/opsys.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "text/printable.h"
#include "ui/adopt.h"

namespace lumo::supervise {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for the client, publishes where it was found, and opens a fresh connection to
// it.
std::shared_ptr<lolclient::LoLClient> connectToClient(const opsys::OpSys& opSys,
                                                      StartLock& startLock, ClientAddress& address,
                                                      const Timings& timings) {
  ClientInfo info =
      waitForPortAndToken(opSys, startLock, std::cout, timings.discoveryPause, timings.listing);
  address.Publish(info);
  return std::make_shared<lolclient::LoLClient>(lolclient::NewLoLClient(
      std::move(info.authToken), constants::clientURL, info.port, timings.client));
}

// The console's connection: none while no client has been found, else one of its own to
// the address published most recently, made anew when a newer one is published. For the
// console's thread only.
ui::ClientSource consoleClient(std::shared_ptr<const ClientAddress> address,
                               lolclient::RequestLimits limits) {
  struct Made {
    std::optional<uint64_t> generation;
    std::shared_ptr<const lolclient::LoLClient> client;
  };
  auto made = std::make_shared<Made>();
  return [address, limits, made]() -> std::shared_ptr<const lolclient::LoLClient> {
    std::optional<ClientAddress::Found> found = address->Newest();
    if (!found) {
      return nullptr;
    }
    if (made->generation != found->generation) {
      made->client = std::make_shared<const lolclient::LoLClient>(lolclient::NewLoLClient(
          found->info.authToken, constants::clientURL, found->info.port, limits));
      made->generation = found->generation;
    }
    return made->client;
  };
}

// The console side. Never waits: it needs the client only for the lines that ask for
// it. `banner` is called each time its banner has been written.
ConsoleRun setupUI(std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                   std::shared_ptr<const champdata::ChampionData> championData,
                   const ui::ClientSource& client, std::function<void()> banner) {
  auto side =
      std::make_shared<ui::UI>(ui::NewUI(client, std::move(settingsDB), std::move(championData)));
  return [side, banner] {
    ui::LoopEnd end = side->Loop(std::cin, std::cout, banner);
    // The C library's standard input shows a failed read as its end, and keeps the
    // failure marked: only a real end of the input stops the console side.
    if (end.inputEnded && std::ferror(stdin)) {
      std::clearerr(stdin);
      std::cin.clear();
      end = ui::LoopEnd{Error{"unable to read standard input"}};
    }
    return end;
  };
}

// The background side with the newest champion data the program can have: the cached
// list of the newest version, else a download (then cached), else the newest cached
// list; `championData` gets it too. Blocks until the client runs. Fails, having told
// the user once per outage (`notices`), when there is no champion data at all. With the
// data at hand, entries saved under typed names go to their champions. The
// records of a run are shared, so after-game saves that the run started keep them.
std::expected<BackgroundRun, Error> setupBackground(
    const opsys::OpSys& opSys, std::shared_ptr<settingsdb::SettingsDB> settingsDB,
    StartLock& startLock, ClientAddress& address, champdata::ChampionData& championData,
    champdata::Notices& notices, const Timings& timings) {
  std::shared_ptr<lolclient::LoLClient> lolClient =
      connectToClient(opSys, startLock, address, timings);
  auto championMap =
      champdata::UpdateChampionData(datadragon::NewDataDragonClient(timings.staticData),
                                    champdata::ChampionCache(), championData, notices, std::cout);
  if (!championMap) {
    return std::unexpected(championMap.error());
  }
  ui::AdoptTypedEntries(*settingsDB, **championMap, std::cout);
  auto side = std::make_shared<background::Background>(background::NewBackground(
      std::move(lolClient), std::move(*championMap), std::move(settingsDB)));
  background::Pauses pauses = timings.loop;
  return [side, pauses] { return side->Loop(std::cout, pauses); };
}

}  // namespace

Time RealTime() {
  return Time{
      [] { return Clock::now(); },
      [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
  };
}

void SuperviseUI(const ConsoleSetup& setup, const Pacing& pacing, const Time& time) {
  RestartPacer pacer(pacing);
  for (;;) {
    ConsoleRun side = setup();
    Clock::time_point started = time.now();
    ui::LoopEnd end = side();
    plog::ErrorfWithBackup("ui loop failed: %s\n", text::EscapeControls(end.error.message));
    if (end.inputEnded) {
      return;
    }
    time.sleep(pacer.PauseAfter(time.now() - started));
  }
}

void SuperviseBackground(const BackgroundSetup& setup, const Pacing& pacing, const Time& time,
                         std::stop_token stop) {
  RestartPacer pacer(pacing);
  while (!stop.stop_requested()) {
    std::expected<BackgroundRun, Error> side = setup();
    if (!side) {
      plog::ErrorfWithBackup("%s\n", text::EscapeControls(side.error().message));
      if (stop.stop_requested()) {
        return;
      }
      time.sleep(pacer.PauseAfter(Clock::duration::zero()));
      continue;
    }
    Clock::time_point started = time.now();
    Error err = (*side)();
    plog::ErrorfWithBackup("background loop failed: %s\n", text::EscapeControls(err.message));
    if (stop.stop_requested()) {
      return;
    }
    time.sleep(pacer.PauseAfter(time.now() - started));
  }
}

void Run(const Timings& timings, std::string_view version) {
  const opsys::OpSys opSys = opsys::Native();
  // Opening the store takes the data directory for this process, for its whole life.
  std::expected<std::optional<settingsdb::SettingsDB>, Error> store =
      settingsdb::NewSettingsDB(opSys);
  if (!store) {
    plog::FatalfWithCode("%s\n", text::EscapeControls(store.error().message));
  }
  if (!*store) {
    std::cout << "Lumo is already running.\n" << std::flush;
    plog::EndProcess(1);
  }
  auto settingsDB = std::make_shared<settingsdb::SettingsDB>(std::move(**store));
  // The working directory is the data directory now, and the lock makes this process
  // the only one that writes the log file there.
  plog::WriteAlsoToFile(std::string(plog::fileName), timings.logFileLimit, opsys::LogOnlyToFile());
  plog::Infof("Lumo %s started\n", text::Printable(version));
  // Shared by both threads for the life of the process.
  static StartLock startLock;
  auto address = std::make_shared<ClientAddress>();
  // The newest champion data: the background setup keeps it up to date, the console
  // reads it. The newest cached list serves names from the first line on.
  auto championData = std::make_shared<champdata::ChampionData>();
  if (std::optional<std::string> version =
          champdata::LoadNewestCached(champdata::ChampionCache(), *championData)) {
    plog::Infof("Using the cached champion list of version %s\n", text::Printable(*version));
    ui::AdoptTypedEntries(*settingsDB, *championData->Get(), std::cout);
  }

  // The console answers from the first second: the background side starts looking for
  // the client once the banner is out.
  auto bannerShown = std::make_shared<std::promise<void>>();
  std::shared_future<void> bannerOut = bannerShown->get_future().share();
  auto once = std::make_shared<std::once_flag>();
  std::function<void()> banner = [bannerShown, once] {
    std::call_once(*once, [&] { bannerShown->set_value(); });
  };
  std::thread backgroundTask([timings, opSys, settingsDB, championData, address, bannerOut] {
    bannerOut.wait();
    champdata::Notices notices;
    SuperviseBackground(
        [&] {
          return setupBackground(opSys, settingsDB, startLock, *address, *championData, notices,
                                 timings);
        },
        timings.pacing, RealTime());
  });
  ui::ClientSource client = consoleClient(address, timings.client);
  SuperviseUI([&] { return setupUI(settingsDB, championData, client, banner); }, timings.pacing,
              RealTime());
  // The console side has stopped; the background side runs until the process is ended
  // from outside, so this waits for ever.
  backgroundTask.join();
  std::_Exit(0);
}

}  // namespace lumo::supervise
