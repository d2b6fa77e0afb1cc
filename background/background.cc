#include "background/background.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/printf.h>

#include "constants/constants.h"
#include "game/game.h"
#include "keybindings/keybindings.h"
#include "opsys/wait.h"
#include "plog/plog.h"
#include "text/printable.h"

namespace lumo::background {
namespace {

using Champion = datadragon::models::Champion;

constexpr std::string_view unreadableLine =
    "The key bindings saved for %s cannot be read (%s). Keybindings not adjusted.\n";
constexpr std::string_view notSavedLine =
    "Key bindings for %s could not be saved after the game (%s).\n";
constexpr std::string_view noLockLine =
    "Lumo saw no locked champion before this game. Keybindings not adjusted.\n";

// Whether `session` is in one of the phases that lead to a game, where a champion
// select may come and go within a second.
bool leadsToGame(const game::Game& session) {
  return session.Phase == "Matchmaking" || session.Phase == "ReadyCheck";
}

// Whether `session` is a game without champions, where no champion is ever locked.
bool withoutChampions(const game::Game& session) {
  return session.GameData.Queue.GameMode == "TFT";
}

// Everything an after-game save uses, held by the save itself.
struct AfterGameSave {
  std::shared_ptr<lolclient::LoLClient> lolClient;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB;
  std::shared_ptr<const Champion> champion;
  std::shared_ptr<std::mutex> outMutex;
  std::ostream* out;
  std::chrono::milliseconds pause;

  void Run() const {
    std::this_thread::sleep_for(pause);
    const std::string& name = champion->Name;
    std::string shown = text::Printable(name);
    auto keyBindings = lolClient->GetKeyBindings();
    if (!keyBindings) {
      std::string reason = text::EscapeControls(keyBindings.error().message);
      plog::ErrorfWithBackup("failed to get after-game keybindings for %s: %s\n", shown, reason);
      println(fmt::sprintf(notSavedLine, shown, reason));
      return;
    }
    if (keepsDefault(*keyBindings)) {
      println(fmt::sprintf(
          "Key bindings for %s unchanged in the game; it keeps the default ones.\n", shown));
      return;
    }
    if (auto stored = settingsDB->PutKeyBindings(name, *keyBindings); !stored) {
      std::string reason = text::EscapeControls(stored.error().message);
      plog::ErrorfWithBackup("failed to save after-game keybindings for %s: %s\n", shown, reason);
      println(fmt::sprintf(notSavedLine, shown, reason));
      return;
    }
    println(fmt::sprintf("Saved keybindings for %s\n", shown));
  }

  // Whether the champion has no entry of its own and `played` is the default entry as
  // stored now: the champion then keeps following the default. Any entry that cannot be
  // read answers no, and the save goes on as it always did. The two are compared as
  // they are written (the stored form): a binding keeps its JSON escapes as read, and
  // the client sends "<" where a stored file holds "\u003c".
  bool keepsDefault(const keybindings::KeyBindings& played) const {
    auto own = settingsDB->GetKeyBindings(champion->Name);
    if (!own || own->has_value()) {
      return false;
    }
    auto byDefault = settingsDB->GetDefaultKeyBindings();
    return byDefault && byDefault->has_value() &&
           keybindings::WriteKeyBindings(**byDefault) == keybindings::WriteKeyBindings(played);
  }

  void println(const std::string& line) const {
    std::lock_guard<std::mutex> lock(*outMutex);
    *out << line;
    out->flush();
  }
};

// Starts `save` through `spawn`, or on the after-game thread when `spawn` is empty.
void startAfterGameSave(const AfterGameSave& save, const Spawn& spawn) {
  try {
    (spawn ? spawn : AfterGameThread())([save] { save.Run(); });
  } catch (const std::system_error& e) {
    // No thread could be made: the save cannot happen, as when the store refuses it.
    std::string shown = text::Printable(save.champion->Name);
    std::string reason = text::Printable(fmt::sprintf("no thread could be started: %s", e.what()));
    plog::ErrorfWithBackup("failed to save after-game keybindings for %s: %s\n", shown, reason);
    save.println(fmt::sprintf(notSavedLine, shown, reason));
  }
}

// A thread that runs the tasks handed to it one after another, in the order they were
// handed over. It is made with the first task and kept: a thread detached as soon as it
// was made has been seen, in the Windows build under Wine, never to run at all.
class TaskThread {
 public:
  // Queues `task`; throws std::system_error when the thread cannot be made, and the task
  // is then dropped.
  void Hand(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!thread.joinable()) {
        thread = std::thread([this] { run(); });
      }
      tasks.push_back(std::move(task));
    }
    handed.notify_one();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      opsys::WaitUntil(handed, lock, [this] { return !tasks.empty(); });
      std::function<void()> task = std::move(tasks.front());
      tasks.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex;
  std::condition_variable handed;
  std::deque<std::function<void()>> tasks;
  std::thread thread;
};

}  // namespace

Spawn AfterGameThread() {
  // Never destroyed: no exit waits for a save, and the thread is never left unjoined.
  static TaskThread* thread = new TaskThread;
  return [](std::function<void()> task) { thread->Hand(std::move(task)); };
}

Background::Background(std::shared_ptr<lolclient::LoLClient> lolClient,
                       std::shared_ptr<const datadragon::models::ChampionMap> championMap,
                       std::shared_ptr<settingsdb::SettingsDB> settingsDB)
    : lolClient(std::move(lolClient)),
      championMap(std::move(championMap)),
      settingsDB(std::move(settingsDB)) {}

Background NewBackground(std::shared_ptr<lolclient::LoLClient> lolClient,
                         std::shared_ptr<const datadragon::models::ChampionMap> championMap,
                         std::shared_ptr<settingsdb::SettingsDB> settingsDB) {
  return Background(std::move(lolClient), std::move(championMap), std::move(settingsDB));
}

void Background::println(std::ostream& out, const std::string& line) {
  std::lock_guard<std::mutex> lock(*outMutex);
  out << line;
  out.flush();
}

std::expected<std::shared_ptr<const Champion>, Error> Background::ChampSelect(std::ostream& out) {
  auto number = lolClient->GetLockedChampion();
  if (!number) {
    return std::unexpected(number.error());
  }
  lastNumber = *number;
  // An unreadable entry is told again only on a later turn with the same champion.
  std::string unreadableSaid = std::move(unreadableFor);
  unreadableFor.clear();
  if (*number == 0) {
    return nullptr;
  }
  std::string key = std::to_string(*number);
  auto found = championMap->find(key);
  if (found == championMap->end()) {
    // A champion newer than the static data of this run: handled as if none were
    // locked, and the user hears of it once per number.
    if (reportedUnknown.insert(*number).second) {
      println(out, fmt::sprintf(
                       "Champion %s is not in the static data. Keybindings not adjusted.\n", key));
    }
    return nullptr;
  }
  // Shares ownership of the map, so the champion lives as long as anyone holds it.
  std::shared_ptr<const Champion> champion(championMap, &found->second);
  const std::string& name = champion->Name;

  // A stored entry that cannot be read: told once per lock, nothing sent.
  auto unreadable = [&](std::string_view entry, const Error& error) {
    if (unreadableSaid != name) {
      std::string reason = text::EscapeControls(error.message);
      std::expected<std::string, Error> file = settingsDB->EntryFileName(entry);
      plog::ErrorfWithBackup("unable to read the key bindings saved for %s (%s): %s\n",
                             text::Printable(name), text::Printable(file ? *file : entry), reason);
      println(out, fmt::sprintf(unreadableLine, text::Printable(entry), reason));
    }
    unreadableFor = name;
    return champion;
  };
  auto own = settingsDB->GetKeyBindings(name);
  if (!own) {
    return unreadable(name, own.error());
  }
  std::optional<keybindings::KeyBindings> keyBindings = std::move(*own);
  const bool byDefaultEntry = !keyBindings.has_value();
  if (!keyBindings) {
    auto byDefault = settingsDB->GetDefaultKeyBindings();
    if (!byDefault) {
      return unreadable(constants::defaultEntry, byDefault.error());
    }
    keyBindings = std::move(*byDefault);
  }
  if (!keyBindings) {
    if (lastSetChamp != name) {
      println(out, "No default key bindings found. Keybindings not adjusted.\n");
      lastSetChamp = name;
    }
    return champion;
  }

  if (auto sent = lolClient->PatchKeyBindings(*keyBindings); !sent) {
    plog::ErrorfWithBackup("unable to set keybindings to champion %s", text::Printable(name));
    return champion;
  }
  if (lastSetChamp != name) {
    println(out, fmt::sprintf(byDefaultEntry ? "Successfully set keybindings for %s (default)\n"
                                             : "Successfully set keybindings for %s\n",
                              text::Printable(name)));
    lastSetChamp = name;
  }
  return champion;
}

Error Background::Loop(std::ostream& out, const Pauses& pauses, const Spawn& spawn,
                       const Sleep& sleep) {
  auto pause = [&](std::chrono::milliseconds d) {
    if (sleep) {
      sleep(d);
    } else {
      std::this_thread::sleep_for(d);
    }
  };
  plog::Infof("Background loop started");
  bool gameStarted = false;
  // The road of the previous turn; a run starts as if no game were under way.
  game::Road previous = game::Road_OFF;
  // Whether a champion was locked in the champion select before the coming game, and
  // the locked champion when it is in the static data.
  bool locked = false;
  std::shared_ptr<const Champion> champ;
  for (;;) {
    auto currentGame = lolClient->GetGameSession();
    if (!currentGame) {
      return currentGame.error();
    }
    game::Phase phase = currentGame->GetPhase();
    plog::Periodicf("Current phase: %s\n", game::String(phase));

    game::Road road = currentGame->GetRoad();
    if (road != game::Road_CHAMP_SELECT) {
      // Out of champion select no champion stays locked.
      unreadableFor.clear();
    }
    const bool inGame = road == game::Road_IN_GAME || road == game::Road_GAME_STARTING;
    const bool wasInGame = previous == game::Road_IN_GAME || previous == game::Road_GAME_STARTING;
    if (inGame && !wasInGame && !locked && !withoutChampions(*currentGame)) {
      println(out, std::string(noLockLine));
    }
    if (road == game::Road_IN_GAME) {
      pause(pauses.inProgress);
      gameStarted = true;
    } else if (road == game::Road_CHAMP_SELECT) {
      if (previous != game::Road_CHAMP_SELECT) {
        // A new champion select: whatever was locked before belongs to another game.
        locked = false;
        champ = nullptr;
      }
      auto step = ChampSelect(out);
      if (!step) {
        return step.error();
      }
      // A turn that reads none keeps the lock: the champion select ended between the
      // two requests, or the client answers none for a moment.
      if (lastNumber != 0) {
        locked = true;
        champ = std::move(*step);
      }
      pause(pauses.champSelect);
      gameStarted = false;
    } else if (road == game::Road_GAME_STARTING) {
      // On the way from champion select into the game: the state stays.
      pause(pauses.champSelect);
    } else {
      if (gameStarted && champ) {
        startAfterGameSave(
            AfterGameSave{lolClient, settingsDB, champ, outMutex, &out, pauses.afterGame}, spawn);
      }
      pause(leadsToGame(*currentGame) ? pauses.matchmaking : pauses.otherPhase);
      gameStarted = false;
      locked = false;
      champ = nullptr;
    }
    previous = road;
  }
}

}  // namespace lumo::background
