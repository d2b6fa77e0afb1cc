// The background automation: it follows the client's game flow, writes the locked
// champion's stored key bindings into the client during champion select, and stores
// the client's bindings for the champion just played after each game.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>

#include "datadragon/models/championmap.h"
#include "datadragon/models/champions.h"
#include "errors/error.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"

namespace lumo::background {

// The pauses of the background loop; each is a plain pause after a turn's work.
struct Pauses {
  std::chrono::milliseconds champSelect = std::chrono::seconds(1);  // also while a game starts
  std::chrono::milliseconds inProgress = std::chrono::seconds(5);   // also while reconnecting
  std::chrono::milliseconds otherPhase = std::chrono::seconds(10);
  // How long an after-game save waits before it reads the client's bindings.
  std::chrono::milliseconds afterGame = std::chrono::seconds(5);
  // After a reading of "Matchmaking" or "ReadyCheck": short enough that a champion
  // select of one second, as the quick modes have, is always seen.
  std::chrono::milliseconds matchmaking = std::chrono::milliseconds(500);
};

// Waits for the given time. An empty Sleep is std::this_thread::sleep_for; tests pass
// one that records the pauses and returns at once.
using Sleep = std::function<void(std::chrono::milliseconds)>;

// Runs `task` on a thread other than the caller's; throws std::system_error when no
// thread can be made. An empty Spawn stands for AfterGameThread(); tests pass one that
// keeps a thread per task so they can join it.
using Spawn = std::function<void(std::function<void()> task)>;

// The Spawn of the after-game saves: one thread for the whole process, made with its
// first task and never ended, runs the tasks one after another in the order they were
// handed over, so a task handed over after others ends after them.
Spawn AfterGameThread();

// One run of the background side: a connection, the champion map fetched for this
// run and the program's settings store. Lines for the user go to the `out` stream
// given to each call, each complete line in one write, then flushed.
class Background {
 public:
  Background(std::shared_ptr<lolclient::LoLClient> lolClient,
             std::shared_ptr<const datadragon::models::ChampionMap> championMap,
             std::shared_ptr<settingsdb::SettingsDB> settingsDB);

  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  Background(Background&&) = default;
  Background& operator=(Background&&) = default;

  // One champion-select step. Asks the client for the locked champion; when one is
  // locked, reads its stored bindings, else the default ones, and writes them into
  // the client on every call.
  // Returns the locked champion (it shares ownership of the champion map), or nullptr
  // when none is locked (the client reports 0, or answers 404: no champion select) or
  // the number is not in the champion map; a number not in the map is reported once per
  // number on `out`: "Champion %s is not in the static data. Keybindings not adjusted."
  // Prints "Successfully set keybindings for %s" (its own entry was sent),
  // "Successfully set keybindings for %s (default)" (it has none, the default entry was
  // sent) or "No default key bindings found. Keybindings not adjusted." when that
  // outcome is new for the champion, and logs
  // "unable to set keybindings to champion %s" whenever the write fails (the champion
  // is still returned). A stored entry that cannot be read (the champion's own, or
  // the default one while the champion has none) sends nothing and returns the
  // champion; once per champion while it stays locked (turns in a row; leaving champion
  // select ends a lock, see Loop) it prints "The key bindings saved for %s cannot be read
  // (%s). Keybindings not adjusted." with the entry's name and the store's error, and
  // logs "unable to read the key bindings saved for %s (%s): %s" with the champion, the
  // entry's file and the error. Fails with the client's error unchanged when the locked
  // champion cannot be read.
  // Only the loop's thread calls it.
  [[nodiscard]] std::expected<std::shared_ptr<const datadragon::models::Champion>, Error>
  ChampSelect(std::ostream& out);

  // Follows the game flow until a session read or a champion-select step fails, and
  // returns that error unchanged; it never returns otherwise. Logs "Background loop
  // started" once and "Current phase: %s\n" every turn.
  // The champion locked in a champion select stays locked through its later turns that
  // read none (the champion select may end between the session read and the champion
  // read); another champion replaces it; a new champion select starts with none.
  // When a game begins (the first reading of "GameStart", "InProgress" or "Reconnect"
  // after any other, or the first reading of the run) and no champion was locked
  // before it, prints once for that game "Lumo saw no locked champion before this game.
  // Keybindings not adjusted.", except when the session's game mode is "TFT".
  // When a game that followed a champion select with a locked champion is over, starts
  // an after-game save through `spawn` and does not wait for it: the save pauses
  // `pauses.afterGame` and reads the client's bindings. For a champion without an entry
  // of its own whose bindings equal the default entry as stored then, nothing is stored
  // and it prints "Key bindings for %s unchanged in the game; it keeps the default
  // ones."; otherwise it stores them under the champion's name and prints "Saved
  // keybindings for %s". A save that fails logs "failed to get after-game keybindings
  // for %s: %s" or "failed to save after-game keybindings for %s: %s" and prints "Key
  // bindings for %s could not be saved after the game (%s).", with the champion's name
  // and the reason. A save holds the connection, the store and the champion map itself,
  // so it may outlive this loop and this Background; `out` must outlive it too
  // (std::cout does). A turn outside champion select ends the lock for which
  // ChampSelect told of an unreadable entry.
  // Pauses after each turn, through `sleep`: `pauses.champSelect` in champion select
  // and while a game starts, `pauses.inProgress` during a game and while it reconnects,
  // `pauses.matchmaking` in "Matchmaking" and "ReadyCheck", else `pauses.otherPhase`.
  [[nodiscard]] Error Loop(std::ostream& out, const Pauses& pauses = {}, const Spawn& spawn = {},
                           const Sleep& sleep = {});

 private:
  // Writes one whole line on `out` and flushes it; lines from the loop and from the
  // saves it started never interleave.
  void println(std::ostream& out, const std::string& line);

  std::shared_ptr<lolclient::LoLClient> lolClient;
  std::shared_ptr<const datadragon::models::ChampionMap> championMap;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB;
  // The name of the champion whose outcome line was printed last; ChampSelect only.
  std::string lastSetChamp;
  // The number the last ChampSelect read (0: none locked); ChampSelect and Loop only.
  int64_t lastNumber = 0;
  // The champion whose unreadable entry was told on the last champion-select turn, if
  // any; ChampSelect and Loop only.
  std::string unreadableFor;
  // Champion numbers that were reported missing from the champion map in this run.
  std::set<int64_t> reportedUnknown;
  // Shared with the after-game saves, which write lines after the loop has moved on.
  std::shared_ptr<std::mutex> outMutex = std::make_shared<std::mutex>();
};

// A Background with an empty lastSetChamp.
Background NewBackground(std::shared_ptr<lolclient::LoLClient> lolClient,
                         std::shared_ptr<const datadragon::models::ChampionMap> championMap,
                         std::shared_ptr<settingsdb::SettingsDB> settingsDB);

}  // namespace lumo::background
