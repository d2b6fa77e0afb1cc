#include "ui/answers.h"

#include <algorithm>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "champdata/names.h"
#include "constants/constants.h"
#include "plog/plog.h"
#include "text/case.h"
#include "text/printable.h"
#include "ui/commands.h"
#include "ui/table.h"

namespace lumo::ui {
namespace {

using champdata::NameKind_DEFAULT;
using champdata::NameKind_UNCHECKED;
using champdata::NameKind_UNKNOWN;
using champdata::ResolvedName;
using champdata::ResolveName;
using datadragon::models::ChampionMap;
using keybindings::KeyBindings;

constexpr std::string_view savedFor =
    "Key bindings saved for %s. Please enter another champion name, or \"default\".\n";
// The answer for the default entry, and for a name that could not be checked.
constexpr std::string_view savedPlain =
    "Key bindings saved. Please enter another champion name, or \"default\".\n";
constexpr std::string_view notChecked =
    "(The name could not be checked: champion data is not available yet.)\n";
constexpr std::string_view didYouMean = "No champion is called \"%s\". Did you mean %s?\n";
constexpr std::string_view nothingSaved = "No champion is called \"%s\". Nothing saved.\n";
constexpr std::string_view noChampion = "No champion is called \"%s\".\n";
constexpr std::string_view unknownCommand =
    "Unknown command \"%s\". Enter /help for the commands.\n";
constexpr std::string_view needsName = "Please add a champion name, or \"default\": %s NAME\n";
constexpr std::string_view noEntry = "No key bindings are saved for %s.\n";
constexpr std::string_view showTitle = "Key bindings saved for %s:\n";
constexpr std::string_view applied = "Key bindings for %s written into the client.\n";
constexpr std::string_view deleted = "Key bindings for %s deleted.\n";
constexpr std::string_view undone =
    "Key bindings for %s put back as they were before the last change.\n";
constexpr std::string_view nothingKept = "There is no earlier version of %s to put back.\n";
constexpr std::string_view listEmpty = "No key bindings saved yet.\n";
constexpr std::string_view listTitle = "Key bindings are saved for:\n";
constexpr std::string_view notOpenNothingSaved = "The League client is not open. Nothing saved.\n";
constexpr std::string_view notOpenNothingWritten =
    "The League client is not open. Nothing written.\n";
constexpr std::string_view notRead =
    "Key bindings could not be read from the League client (%s). Nothing saved.\n";
constexpr std::string_view notWritten =
    "Key bindings could not be written into the League client (%s).\n";

void write(std::ostream& out, const std::string& text) {
  out << text;
  out.flush();
}

// "A", "A or B", "A, B or C".
std::string joinNames(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      out += i + 1 == names.size() ? " or " : ", ";
    }
    out += text::Printable(names[i]);
  }
  return out;
}

// The answer to a name that names no champion; `noneClose` when nothing is close.
void answerUnknown(std::string_view typed, const ResolvedName& resolved, std::string_view noneClose,
                   std::ostream& out) {
  if (resolved.suggestions.empty()) {
    write(out, fmt::sprintf(noneClose, text::Printable(typed)));
    return;
  }
  write(out, fmt::sprintf(didYouMean, text::Printable(typed), joinNames(resolved.suggestions)));
}

void save(std::string_view typed, const ClientSource& client,
          const settingsdb::SettingsDB& settingsDB, const ChampionMap* champions,
          std::ostream& out) {
  ResolvedName resolved = ResolveName(typed, champions);
  if (resolved.kind == NameKind_UNKNOWN) {
    answerUnknown(typed, resolved, nothingSaved, out);
    return;
  }
  std::shared_ptr<const lolclient::LoLClient> lolClient = client();
  if (lolClient == nullptr) {
    write(out, std::string(notOpenNothingSaved));
    return;
  }
  lolclient::RequestFailureKind failure = lolclient::RequestFailureKind_OTHER;
  std::expected<KeyBindings, Error> keyBindings = lolClient->GetKeyBindings(&failure);
  if (!keyBindings) {
    std::string reason = text::EscapeControls(keyBindings.error().message);
    plog::ErrorfWithBackup("console save failed: %s\n", reason);
    // A refused connection: the client has closed since it was found.
    write(out, failure == lolclient::RequestFailureKind_REFUSED ? std::string(notOpenNothingSaved)
                                                                : fmt::sprintf(notRead, reason));
    return;
  }
  std::expected<void, Error> saved = settingsDB.PutKeyBindings(resolved.entry, *keyBindings);
  if (!saved) {
    // The store's message cuts the values inside it.
    write(out, text::EscapeControls(saved.error().message) + "\n");
    return;
  }
  if (resolved.kind == NameKind_DEFAULT) {
    write(out, std::string(savedPlain));
    return;
  }
  if (resolved.kind == NameKind_UNCHECKED) {
    write(out, std::string(savedPlain) + std::string(notChecked));
    return;
  }
  write(out, fmt::sprintf(savedFor, text::Printable(resolved.entry)));
}

// One entry a command's NAME may name. An error in looking at a candidate that is not
// the primary one is passed over.
struct Candidate {
  std::string entry;
  bool primary = false;
  // The entry is the one listed under exactly this name: the file in its own letter
  // case, not the lower-cased file of a champion's name.
  bool listed = false;
};

std::expected<std::optional<KeyBindings>, Error> getEntry(const settingsdb::SettingsDB& settingsDB,
                                                          const Candidate& c) {
  return c.listed ? settingsDB.GetListedKeyBindings(c.entry) : settingsDB.GetKeyBindings(c.entry);
}

std::expected<bool, Error> deleteEntry(const settingsdb::SettingsDB& settingsDB,
                                       const Candidate& c) {
  return c.listed ? settingsDB.DeleteListedKeyBindings(c.entry)
                  : settingsDB.DeleteKeyBindings(c.entry);
}

std::expected<bool, Error> undoEntry(const settingsdb::SettingsDB& settingsDB, const Candidate& c) {
  return c.listed ? settingsDB.UndoListedKeyBindings(c.entry) : settingsDB.UndoKeyBindings(c.entry);
}

// The entries a command's NAME may name, in turn: the entry that /list shows under
// exactly that name, byte for byte, first, so that a command always acts on the entry
// the player sees (of "Ahri" and "ahri" on a case-sensitive file system, the one
// typed); then the champion it resolves to; then the entry saved under the name as
// typed.
std::vector<Candidate> candidatesFor(std::string_view typed, const ResolvedName& resolved,
                                     const settingsdb::SettingsDB& settingsDB) {
  std::vector<Candidate> out;
  std::expected<std::vector<std::string>, Error> listed = settingsDB.ListKeyBindings();
  if (listed && std::ranges::find(*listed, typed) != listed->end()) {
    out.push_back(Candidate{std::string(typed), true, true});
  }
  if (resolved.kind != NameKind_UNKNOWN && (out.empty() || out.front().entry != resolved.entry)) {
    out.push_back(Candidate{resolved.entry, out.empty()});
  }
  if (std::ranges::none_of(out, [&](const Candidate& c) { return c.entry == typed; })) {
    out.push_back(Candidate{std::string(typed), false});
  }
  // The file under the name as typed, letter case and all: on a case-sensitive file
  // system the kept text of a deleted "Ahri.json" is found only so.
  if (std::ranges::none_of(out, [](const Candidate& c) { return c.listed; })) {
    out.push_back(Candidate{std::string(typed), false, true});
  }
  return out;
}

// Runs `step` on each entry that NAME may name (candidatesFor), in turn, until one gives
// true: it has answered. A failure of the first candidate is answered with the store's
// message and ends the command; a failure of a later one is passed over. Gives whether
// the command has been answered.
template <typename Step>
bool tryCandidates(std::string_view typed, const ResolvedName& resolved,
                   const settingsdb::SettingsDB& settingsDB, std::ostream& out, const Step& step) {
  for (const Candidate& c : candidatesFor(typed, resolved, settingsDB)) {
    std::expected<bool, Error> answered = step(c);
    if (!answered) {
      if (c.primary) {
        // The store's message cuts the values inside it.
        write(out, text::EscapeControls(answered.error().message) + "\n");
        return true;
      }
      continue;
    }
    if (*answered) {
      return true;
    }
  }
  return false;
}

// The answer when no candidate has an entry.
void answerNoEntry(std::string_view typed, const ResolvedName& resolved, std::ostream& out) {
  if (resolved.kind == NameKind_UNKNOWN) {
    answerUnknown(typed, resolved, noChampion, out);
    return;
  }
  write(out, fmt::sprintf(noEntry, text::Printable(resolved.entry)));
}

// The first candidate's entry that exists, with its bindings; std::nullopt when the
// answer has been written.
std::optional<std::pair<std::string, KeyBindings>> findEntry(
    std::string_view typed, const settingsdb::SettingsDB& settingsDB, const ChampionMap* champions,
    std::ostream& out) {
  ResolvedName resolved = ResolveName(typed, champions);
  std::optional<std::pair<std::string, KeyBindings>> found;
  auto read = [&](const Candidate& c) -> std::expected<bool, Error> {
    auto got = getEntry(settingsDB, c);
    if (!got) {
      return std::unexpected(std::move(got.error()));
    }
    if (!got->has_value()) {
      return false;
    }
    found.emplace(c.entry, std::move(**got));
    return true;
  };
  if (!tryCandidates(typed, resolved, settingsDB, out, read)) {
    answerNoEntry(typed, resolved, out);
  }
  return found;
}

void show(std::string_view typed, const settingsdb::SettingsDB& settingsDB,
          const ChampionMap* champions, std::ostream& out) {
  auto found = findEntry(typed, settingsDB, champions, out);
  if (found) {
    write(out,
          fmt::sprintf(showTitle, text::Printable(found->first)) + KeyBindingsTable(found->second));
  }
}

void apply(std::string_view typed, const ClientSource& client,
           const settingsdb::SettingsDB& settingsDB, const ChampionMap* champions,
           std::ostream& out) {
  auto found = findEntry(typed, settingsDB, champions, out);
  if (!found) {
    return;
  }
  std::shared_ptr<const lolclient::LoLClient> lolClient = client();
  if (lolClient == nullptr) {
    write(out, std::string(notOpenNothingWritten));
    return;
  }
  lolclient::RequestFailureKind failure = lolclient::RequestFailureKind_OTHER;
  std::expected<void, Error> patched = lolClient->PatchKeyBindings(found->second, &failure);
  if (!patched) {
    std::string reason = text::EscapeControls(patched.error().message);
    plog::ErrorfWithBackup("console apply failed: %s\n", reason);
    write(out, failure == lolclient::RequestFailureKind_REFUSED ? std::string(notOpenNothingWritten)
                                                                : fmt::sprintf(notWritten, reason));
    return;
  }
  write(out, fmt::sprintf(applied, text::Printable(found->first)));
}

void remove(std::string_view typed, const settingsdb::SettingsDB& settingsDB,
            const ChampionMap* champions, std::ostream& out) {
  ResolvedName resolved = ResolveName(typed, champions);
  auto removeOne = [&](const Candidate& c) {
    std::expected<bool, Error> removed = deleteEntry(settingsDB, c);
    if (removed && *removed) {
      write(out, fmt::sprintf(deleted, text::Printable(c.entry)));
    }
    return removed;
  };
  if (!tryCandidates(typed, resolved, settingsDB, out, removeOne)) {
    answerNoEntry(typed, resolved, out);
  }
}

// Steps back the entry that NAME addresses: the listed entry of that name, or else the
// first candidate with an earlier version (an entry that was deleted has one too, so
// candidates are tried by what is kept, not by what exists).
void undo(std::string_view typed, const settingsdb::SettingsDB& settingsDB,
          const ChampionMap* champions, std::ostream& out) {
  ResolvedName resolved = ResolveName(typed, champions);
  auto undoOne = [&](const Candidate& c) -> std::expected<bool, Error> {
    std::expected<bool, Error> undoneNow = undoEntry(settingsDB, c);
    if (!undoneNow) {
      return undoneNow;
    }
    if (*undoneNow) {
      write(out, fmt::sprintf(undone, text::Printable(c.entry)));
      return true;
    }
    if (c.listed && c.primary) {
      // The entry that /list shows under exactly this name is the one meant.
      write(out, fmt::sprintf(nothingKept, text::Printable(c.entry)));
      return true;
    }
    return false;
  };
  if (tryCandidates(typed, resolved, settingsDB, out, undoOne)) {
    return;
  }
  if (resolved.kind == NameKind_UNKNOWN) {
    answerUnknown(typed, resolved, noChampion, out);
    return;
  }
  write(out, fmt::sprintf(nothingKept, text::Printable(resolved.entry)));
}

void list(const settingsdb::SettingsDB& settingsDB, std::ostream& out) {
  std::expected<std::vector<std::string>, Error> names = settingsDB.ListKeyBindings();
  if (!names) {
    write(out, text::EscapeControls(names.error().message) + "\n");
    return;
  }
  if (names->empty()) {
    write(out, std::string(listEmpty));
    return;
  }
  std::string text(listTitle);
  auto line = [&](const std::string& name) {
    text += "  " + (name.empty() ? std::string("\"\"") : text::Printable(name));
    // Champion select would report it as unreadable: it is listed, never left out.
    if (!settingsDB.GetListedKeyBindings(name)) {
      text += " (cannot be read)";
    }
    text += "\n";
  };
  for (const std::string& name : *names) {
    if (name == constants::defaultEntry) {
      line(name);
    }
  }
  for (const std::string& name : *names) {
    if (name != constants::defaultEntry) {
      line(name);
    }
  }
  write(out, text);
}

// The command whose word is `command` (lower case), or nullptr.
const Command* findCommand(std::string_view command) {
  for (const Command& c : commands) {
    if (c.name == command) {
      return &c;
    }
  }
  return nullptr;
}

}  // namespace

void AnswerLine(std::string_view line, const ClientSource& client,
                const settingsdb::SettingsDB& settingsDB, const ChampionMap* champions,
                std::ostream& out) {
  if (!line.starts_with('/')) {
    save(line, client, settingsDB, champions, out);
    return;
  }
  std::size_t blank = line.find(' ');
  std::string_view word = line.substr(0, blank);
  std::string_view name = blank == std::string_view::npos ? "" : line.substr(blank + 1);
  std::string command = text::AsciiLower(word);
  const Command* found = findCommand(command);
  if (found == nullptr) {
    write(out, fmt::sprintf(unknownCommand, text::Printable(word)));
    return;
  }
  if (!found->argument.empty() && name.empty()) {
    write(out, fmt::sprintf(needsName, command));
    return;
  }
  switch (found->kind) {
    case CommandKind_HELP:
      write(out, CommandsText(""));
      break;
    case CommandKind_LIST:
      list(settingsDB, out);
      break;
    case CommandKind_SHOW:
      show(name, settingsDB, champions, out);
      break;
    case CommandKind_APPLY:
      apply(name, client, settingsDB, champions, out);
      break;
    case CommandKind_DELETE:
      remove(name, settingsDB, champions, out);
      break;
    case CommandKind_UNDO:
      undo(name, settingsDB, champions, out);
      break;
    case CommandKind_SAVE:
      break;
  }
}

}  // namespace lumo::ui
