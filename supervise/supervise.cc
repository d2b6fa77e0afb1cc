#include "supervise/supervise.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "background/background.h"
#include "champdata/adopt.h"
#include "champdata/cache.h"
#include "champdata/champdata.h"
#include "champdata/update.h"
#include "constants/constants.h"
#include "datadragon/datadragon.h"
#include "discovery/discovery.h"
#include "fetch/limits.h"
#include "lolclient/lolclient.h"
#include "opsys/console.h"
#include "opsys/opsys.h"
#include "opsys/wait.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "text/printable.h"

namespace lumo::supervise {
namespace {

using Clock = std::chrono::steady_clock;

// What the two sides share for the life of the process.
// A flag that one thread sets once and another waits for.
class BannerFlag {
 public:
  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      set = true;
    }
    changed.notify_all();
  }

  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    opsys::WaitUntil(changed, lock, [this] { return set; });
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  bool set = false;
};

struct Shared {
  std::shared_ptr<settingsdb::SettingsDB> settingsDB;
  // The newest champion data: the background setup keeps it up to date, the console
  // reads it.
  std::shared_ptr<champdata::ChampionData> championData;
  // Published by the background side when it finds the client; the console connects to
  // the newest.
  ClientAddress address;
  StartLock startLock;
  Timings timings;
  // Set once the console's banner is out: the background side waits for it before it
  // looks for the client.
  BannerFlag bannerOut;
};

// The connection to the client that `info` describes.
std::shared_ptr<lolclient::LoLClient> connectTo(const ClientInfo& info,
                                                const fetch::Limits& limits) {
  return std::make_shared<lolclient::LoLClient>(
      lolclient::NewLoLClient(info.authToken, constants::clientURL, info.port, limits));
}

// The champion lists on disk, read back up to the size of a download.
champdata::ChampionCache championCache(const Timings& timings) {
  return champdata::ChampionCache(std::string(champdata::cacheFolder),
                                  timings.staticData.championList.maxBody);
}

// Waits for the client, publishes where it was found, and opens a fresh connection to
// it.
std::shared_ptr<lolclient::LoLClient> connectToClient(Shared& shared) {
  ClientInfo info = waitForPortAndToken(opsys::Native(), shared.startLock, std::cout,
                                        shared.timings.discoveryPause, shared.timings.listing);
  shared.address.Publish(info);
  return connectTo(info, shared.timings.client);
}

// The console's connection: none while no client has been found, else one of its own to
// the address published most recently, made anew when a newer one is published. For the
// console's thread only.
ui::ClientSource consoleClient(const Shared& shared) {
  struct Made {
    std::optional<uint64_t> generation;
    std::shared_ptr<const lolclient::LoLClient> client;
  };
  auto made = std::make_shared<Made>();
  return [&shared, made]() -> std::shared_ptr<const lolclient::LoLClient> {
    std::optional<ClientAddress::Found> found = shared.address.Newest();
    if (!found) {
      return nullptr;
    }
    if (made->generation != found->generation) {
      made->client = connectTo(found->info, shared.timings.client);
      made->generation = found->generation;
    }
    return made->client;
  };
}

// The console side. Never waits: it needs the client only for the lines that ask for
// it. Each time its banner has been written, the banner is out.
ConsoleRun setupUI(Shared& shared, const ui::ClientSource& client) {
  auto side = std::make_shared<ui::UI>(ui::NewUI(client, shared.settingsDB, shared.championData));
  std::function<void()> banner = [&shared] { shared.bannerOut.Set(); };
  return [side, banner = std::move(banner)] {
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
// list; the shared champion data gets it too. Blocks until the client runs. Fails,
// having told the user once per outage (`notices`), when there is no champion data at
// all. With the data at hand, entries saved under typed names go to their champions.
// The records of a run are shared, so after-game saves that the run started keep them.
std::expected<BackgroundRun, Error> setupBackground(Shared& shared, champdata::Notices& notices) {
  std::shared_ptr<lolclient::LoLClient> lolClient = connectToClient(shared);
  auto championMap = champdata::UpdateChampionData(
      datadragon::NewDataDragonClient(shared.timings.staticData), championCache(shared.timings),
      *shared.championData, notices, std::cout);
  if (!championMap) {
    return std::unexpected(championMap.error());
  }
  champdata::AdoptTypedEntries(*shared.settingsDB, **championMap, std::cout);
  auto side = std::make_shared<background::Background>(
      background::NewBackground(std::move(lolClient), std::move(*championMap), shared.settingsDB));
  background::Pauses pauses = shared.timings.loop;
  return [side, pauses] { return side->Loop(std::cout, pauses); };
}

// Opens the store, which takes the data directory for this process, for its whole life;
// ends the process when it cannot, or when another Lumo holds the directory.
std::shared_ptr<settingsdb::SettingsDB> openStore() {
  std::expected<std::optional<settingsdb::SettingsDB>, Error> store =
      settingsdb::NewSettingsDB(opsys::Native());
  if (!store) {
    plog::FatalfWithCode("%s\n", text::EscapeControls(store.error().message));
  }
  if (!*store) {
    std::cout << "Lumo is already running.\n" << std::flush;
    plog::EndProcess(1);
  }
  return std::make_shared<settingsdb::SettingsDB>(std::move(**store));
}

// Writes the log to its file from now on. The working directory is the data directory
// now, and the store's lock makes this process the only one that writes the file there.
void startLog(const Timings& timings, std::string_view version) {
  plog::WriteAlsoToFile(std::string(plog::fileName), timings.logFileLimit, opsys::LogOnlyToFile());
  plog::Infof("Lumo %s started\n", text::Printable(version));
}

// The newest cached list serves names from the first line on.
void loadCachedChampions(Shared& shared) {
  if (std::optional<std::string> version =
          champdata::LoadNewestCached(championCache(shared.timings), *shared.championData)) {
    plog::Infof("Using the cached champion list of version %s\n", text::Printable(*version));
    champdata::AdoptTypedEntries(*shared.settingsDB, *shared.championData->Get(), std::cout);
  }
}

// The background side, in a thread of its own, once the banner is out: the console
// answers from the first second.
std::thread startBackground(Shared& shared) {
  return std::thread([&shared] {
    shared.bannerOut.Wait();
    champdata::Notices notices;
    SuperviseBackground([&] { return setupBackground(shared, notices); }, shared.timings.pacing,
                        RealTime());
  });
}

// The console side, in the calling thread, until its input has ended.
void superviseConsole(Shared& shared) {
  ui::ClientSource client = consoleClient(shared);
  SuperviseUI([&] { return setupUI(shared, client); }, shared.timings.pacing, RealTime());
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
                         const std::stop_token& stop) {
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

void PrepareProcess() {
  opsys::IgnoreOutputSignals();
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  opsys::SetBinaryStdio();
  opsys::UseUTF8Console();
}

void Run(const Timings& timings, std::string_view version) {
  // From here on, the lines for the player are written by a thread of their own.
  std::cout.rdbuf(plog::StandardOutput());
  // Lives as long as the process: Run never returns.
  Shared shared{openStore(), std::make_shared<champdata::ChampionData>(), {}, {}, timings, {}};
  startLog(timings, version);
  loadCachedChampions(shared);
  std::thread background = startBackground(shared);
  superviseConsole(shared);
  // The console side has stopped; the background side runs until the process is ended
  // from outside, so this waits for ever.
  background.join();
  std::_Exit(0);
}

}  // namespace lumo::supervise
