#include "background/background.h"

#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/printf.h>

#include "constants/constants.h"
#include "game/game.h"
#include "keybindings/keybindings.h"
#include "plog/plog.h"
#include "text/printable.h"

namespace lumo::background {
namespace {

using Champion = datadragon::models::Champion;

constexpr std::string_view unreadableLine =
    "The key bindings saved for %s cannot be read (%s). Keybindings not adjusted.\n";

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
      plog::ErrorfWithBackup("failed to get after-game keybindings for %s: %s\n", shown,
                             text::EscapeControls(keyBindings.error().message));
    } else if (auto stored = settingsDB->PutKeyBindings(name, *keyBindings); !stored) {
      plog::ErrorfWithBackup("failed to save after-game keybindings for %s: %s\n", shown,
                             text::EscapeControls(stored.error().message));
    } else {
      std::string line = fmt::sprintf("Saved keybindings for %s\n", shown);
      std::lock_guard<std::mutex> lock(*outMutex);
      *out << line;
      out->flush();
    }
  }
};

// Starts `save` through `spawn`, or on a detached thread when `spawn` is empty.
void startAfterGameSave(const AfterGameSave& save, const Spawn& spawn) {
  if (spawn) {
    spawn([save] { save.Run(); });
    return;
  }
  try {
    std::thread([save] { save.Run(); }).detach();
  } catch (const std::system_error& e) {
    // No thread could be made: the save cannot happen, as when the store refuses it.
    plog::ErrorfWithBackup(
        "failed to save after-game keybindings for %s: %s\n", text::Printable(save.champion->Name),
        text::Printable(fmt::sprintf("no thread could be started: %s", e.what())));
  }
}

}  // namespace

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
    println(out, fmt::sprintf("Successfully set keybindings for %s\n", text::Printable(name)));
    lastSetChamp = name;
  }
  return champion;
}

Error Background::Loop(std::ostream& out, const Pauses& pauses, const Spawn& spawn) {
  plog::Infof("Background loop started");
  bool gameStarted = false;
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
    if (road == game::Road_IN_GAME) {
      std::this_thread::sleep_for(pauses.inProgress);
      gameStarted = true;
    } else if (road == game::Road_CHAMP_SELECT) {
      auto locked = ChampSelect(out);
      if (!locked) {
        return locked.error();
      }
      champ = std::move(*locked);
      std::this_thread::sleep_for(pauses.champSelect);
      gameStarted = false;
    } else if (road == game::Road_GAME_STARTING) {
      // On the way from champion select into the game: the state stays.
      std::this_thread::sleep_for(pauses.champSelect);
    } else {
      if (gameStarted && champ) {
        startAfterGameSave(
            AfterGameSave{lolClient, settingsDB, champ, outMutex, &out, pauses.afterGame}, spawn);
      }
      std::this_thread::sleep_for(pauses.otherPhase);
      gameStarted = false;
      champ = nullptr;
    }
  }
}

}  // namespace lumo::background
