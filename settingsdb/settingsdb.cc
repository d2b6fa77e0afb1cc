#include "settingsdb/settingsdb.h"

#include <algorithm>
#include <iostream>

#include "constants/constants.h"
#include "json/json.h"
#include "opsys/environment.h"
#include "opsys/files.h"
#include "plog/plog.h"
#include "text/case.h"
#include "text/printable.h"

namespace lumo::settingsdb {
namespace {

// The type of `fileName` itself (a symbolic link not followed); FileType_OTHER when it
// cannot be told, which is then neither missing nor a file nor a folder.
opsys::FileType typeOrOther(const std::string& fileName) {
  return opsys::TypeOf(fileName).value_or(opsys::FileType_OTHER);
}

Error refuse(std::string_view champion, std::string_view reason) {
  return Errorf("invalid champion name %s: %s", text::Quoted(champion), reason);
}

// Windows opens these names as devices, also with any extension after them and
// with blanks before the extension ("nul.json", "Con .json").
bool isWindowsDeviceName(std::string_view fileName) {
  std::string_view base = fileName.substr(0, fileName.find('.'));
  while (!base.empty() && base.back() == ' ') {
    base.remove_suffix(1);
  }
  static constexpr std::string_view devices[] = {
      "con",  "prn",  "aux",  "nul",  "conin$", "conout$", "com0", "com1", "com2", "com3", "com4",
      "com5", "com6", "com7", "com8", "com9",   "com¹",    "com²", "com³", "lpt0", "lpt1", "lpt2",
      "lpt3", "lpt4", "lpt5", "lpt6", "lpt7",   "lpt8",    "lpt9", "lpt¹", "lpt²", "lpt³"};
  for (std::string_view d : devices) {
    if (base == d) {
      return true;
    }
  }
  return false;
}

std::expected<std::string, Error> dataDirectory(const opsys::OpSys& opSys) {
  if (opSys.IsMac()) {
    std::string home = opsys::EnvironmentVariable("HOME");
    if (home.empty()) {
      return std::unexpected(Errorf("unable to find home directory: %s", "$HOME is not defined"));
    }
    return fmt::sprintf("%s/Documents/LumoData", home);
  }
  if (opSys.IsWindows()) {
    return fmt::sprintf("C:/Users/%s/Documents/LumoData", opsys::EnvironmentVariable("USERNAME"));
  }
  return std::unexpected(Errorf("unrecognized OS: %s", opSys.String()));
}

// Where the text of the entry file `fileName` from before its last change is kept.
std::string historyName(std::string_view fileName) {
  return fmt::sprintf("%s/%s", historyFolder, fileName);
}

// Where the store's changes leave temporary files behind when its process ends in the
// middle of one: the texts written in the data directory itself (opsys::WriteTempFile),
// and whatever stood under a kept text's name, moved aside in historyFolder under
// movedAsideName. The sweep at start looks there and nowhere else.
constexpr std::pair<std::string_view, opsys::Leftovers> leftoverFolders[] = {
    {".", opsys::Leftovers_WRITTEN},
    {historyFolder, opsys::Leftovers_MOVED_ASIDE},
};

// A new name in historyFolder to move a kept text aside under until its change is done.
std::string movedAsideName() {
  return historyName(opsys::NewTempFileName());
}

// The text of the entry file `fileName`: std::nullopt when there is no file or it is
// empty, which both mean no entry.
std::expected<std::optional<std::string>, Error> readEntryText(const std::string& fileName) {
  std::expected<std::optional<std::string>, Error> text =
      opsys::ReadRegularFile(fileName, maxEntryBytes);
  if (text && *text && (*text)->empty()) {
    return std::nullopt;
  }
  return text;
}

// Whether historyFolder is there: true when it is a folder, false when there is nothing of
// that name. A symbolic link there is refused, never followed, so that no kept text is
// written or read outside the data directory; so is anything else that is not a folder.
std::expected<bool, Error> historyFolderThere() {
  std::expected<opsys::FileType, Error> type = opsys::TypeOf(std::string(historyFolder));
  if (!type) {
    return std::unexpected(Errorf("%s: %s", historyFolder, type.error().message));
  }
  switch (*type) {
    case opsys::FileType_MISSING:
      return false;
    case opsys::FileType_FOLDER:
      return true;
    case opsys::FileType_SYMLINK:
      return std::unexpected(Errorf("%s is a symbolic link, not a folder", historyFolder));
    default:
      return std::unexpected(Errorf("%s is not a folder", historyFolder));
  }
}

// Makes historyFolder when it is missing; fails as historyFolderThere does.
std::expected<void, Error> makeHistoryFolder() {
  std::expected<bool, Error> there = historyFolderThere();
  if (!there) {
    return std::unexpected(there.error());
  }
  if (!*there) {
    std::expected<void, Error> made = opsys::MakeFolders(historyFolder);
    if (!made) {
      return made;
    }
    // Whatever took the name meanwhile is looked at again.
    there = historyFolderThere();
    if (!there) {
      return std::unexpected(there.error());
    }
  }
  return {};
}

// The kept text of the entry file `fileName`: std::nullopt when nothing is kept (no
// folder, no file). A symbolic link, as the folder or as the file, is refused.
std::expected<std::optional<std::string>, Error> readKept(const std::string& fileName) {
  std::string name = historyName(fileName);
  std::expected<bool, Error> there = historyFolderThere();
  if (!there) {
    return std::unexpected(there.error());
  }
  if (!*there) {
    return std::nullopt;
  }
  if (typeOrOther(name) == opsys::FileType_SYMLINK) {
    return std::unexpected(Errorf("read %s: a symbolic link, not a file", text::Printable(name)));
  }
  return opsys::ReadRegularFile(name, maxEntryBytes);
}

// What a change does to the kept text of its entry.
enum KeptChange : int {
  KeptChange_LEAVE = 0,
  KeptChange_WRITE = 1,
  KeptChange_REMOVE = 2,
};

// One change of an entry and its kept text, made whole or not at all. Every new text is
// written to a temporary file first (where a full disk or a file size limit stops a
// change before anything changed); then the kept text is moved aside and replaced or
// removed; then the entry is replaced or removed, the last step. When the entry cannot
// be changed (a read-only folder, an immutable file, a folder in its place), the kept
// text is moved back: renames only, which need no room on the disk. A process ended at
// any moment leaves both files whole, the entry as it was or as asked (ended between the
// kept text's move aside and its replacement, the entry is as it was and nothing is kept
// for it).
// `entryText` is the entry's new text, or std::nullopt to remove the entry (which
// exists); `keptText` the kept text's new text for KeptChange_WRITE.
// Fails with the reason alone: the system's text for the entry, "keep history/%s: %s"
// for the kept text.
std::expected<void, Error> changeWhole(const std::string& fileName,
                                       const std::optional<std::string>& entryText, KeptChange kept,
                                       std::string_view keptText) {
  std::string keptName = historyName(fileName);
  auto keepError = [&](const Error& error) {
    return Errorf("keep %s: %s", text::Printable(keptName), error.message);
  };
  auto removeFile = [](const std::string& name) { (void)opsys::RemoveFile(name); };
  std::optional<std::string> entryTemp;
  std::optional<std::string> keptTemp;
  auto discardTemps = [&] {
    for (const std::optional<std::string>* temp : {&entryTemp, &keptTemp}) {
      if (*temp) {
        removeFile(**temp);
      }
    }
  };
  if (entryText) {
    std::expected<std::string, Error> written = opsys::WriteTempFile(*entryText);
    if (!written) {
      return std::unexpected(written.error());
    }
    entryTemp = std::move(*written);
  }
  if (kept == KeptChange_REMOVE) {
    std::expected<bool, Error> there = historyFolderThere();
    if (!there) {
      discardTemps();
      return std::unexpected(keepError(there.error()));
    }
    if (!*there) {
      kept = KeptChange_LEAVE;
    }
  }
  if (kept == KeptChange_WRITE) {
    std::expected<void, Error> made = makeHistoryFolder();
    std::expected<std::string, Error> written =
        made ? opsys::WriteTempFile(keptText) : std::unexpected(made.error());
    if (!written) {
      discardTemps();
      return std::unexpected(keepError(written.error()));
    }
    keptTemp = std::move(*written);
  }
  // The kept text from before, moved aside until the entry has changed.
  std::optional<std::string> aside;
  if (kept != KeptChange_LEAVE) {
    opsys::FileType type = typeOrOther(keptName);
    if (type == opsys::FileType_FOLDER) {
      // Never moved, nor replaced: what is in it is not the store's.
      discardTemps();
      return std::unexpected(keepError(Error{"a folder, not a file"}));
    }
    if (type != opsys::FileType_MISSING) {
      std::string asideName = movedAsideName();
      if (std::expected<void, Error> moved = opsys::RenameReplacing(keptName, asideName); !moved) {
        discardTemps();
        return std::unexpected(keepError(moved.error()));
      }
      aside = std::move(asideName);
    }
  }
  // Puts the kept text back as it was before the change.
  auto restoreKept = [&] {
    if (aside) {
      if (opsys::RenameReplacing(*aside, keptName)) {
        aside.reset();
      }
    } else if (kept == KeptChange_WRITE) {
      removeFile(keptName);
    }
  };
  if (keptTemp) {
    if (std::expected<void, Error> moved = opsys::RenameReplacing(*keptTemp, keptName); !moved) {
      restoreKept();
      discardTemps();
      return std::unexpected(keepError(moved.error()));
    }
    keptTemp.reset();
  }
  std::expected<void, Error> changed;
  if (entryTemp) {
    changed = opsys::RenameReplacing(*entryTemp, fileName);
    if (changed) {
      entryTemp.reset();
    }
  } else if (std::expected<void, Error> removed = opsys::RemoveFile(fileName); !removed) {
    changed = std::unexpected(
        Errorf("remove %s: %s", text::Printable(fileName), removed.error().message));
  }
  if (!changed) {
    restoreKept();
    discardTemps();
    return changed;
  }
  if (aside) {
    removeFile(*aside);
  }
  return {};
}

// What a change of the entry file `fileName` to `next` (std::nullopt: its removal) does
// to its kept text, as PutKeyBindings describes: the entry's text when it changes; an
// empty text when there was no entry and a text was kept from a change before; nothing
// when the text stays; the kept text's removal when the entry cannot be read (what
// cannot be read cannot be put back, and an older text would not be what the entry was
// before this change). Gives the change and the text to keep.
std::pair<KeptChange, std::string> keptChangeFor(const std::string& fileName,
                                                 std::optional<std::string_view> next) {
  std::expected<std::optional<std::string>, Error> earlier = readEntryText(fileName);
  if (!earlier) {
    return {KeptChange_REMOVE, ""};
  }
  if (*earlier) {
    if (next && *next == **earlier) {
      return {KeptChange_LEAVE, ""};
    }
    return {KeptChange_WRITE, std::move(**earlier)};
  }
  if (!next || next->empty()) {
    return {KeptChange_LEAVE, ""};
  }
  // No entry before: a text kept from a change before is no longer the one to put back.
  std::expected<std::optional<std::string>, Error> kept = readKept(fileName);
  if (kept && (!*kept || (*kept)->empty())) {
    return {KeptChange_LEAVE, ""};
  }
  return {KeptChange_WRITE, ""};
}

// The bindings of an entry's text, a UTF-8 byte-order mark at its start skipped;
// std::nullopt for an empty text. `fileName` names the file in the decoder's failure.
std::expected<std::optional<keybindings::KeyBindings>, Error> decodeEntry(
    std::string_view content, std::string_view fileName) {
  // Text editors may begin a file they save with a byte-order mark.
  constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
  if (content.starts_with(byteOrderMark)) {
    content.remove_prefix(byteOrderMark.size());
  }
  if (content.empty()) {
    return std::nullopt;
  }
  std::expected<keybindings::KeyBindings, Error> keyBindings =
      keybindings::ReadKeyBindings(content, json::Extent_WHOLE);
  if (!keyBindings) {
    return std::unexpected(
        Errorf("%s: %s", text::Printable(fileName), keyBindings.error().message));
  }
  return std::optional<keybindings::KeyBindings>(std::move(*keyBindings));
}

}  // namespace

std::expected<std::string, Error> SettingsDB::championToFileName(std::string_view champion) const {
  std::optional<std::string> lower = text::LowerCase(champion);
  if (!lower) {
    return std::unexpected(refuse(champion, "not valid UTF-8"));
  }
  std::string fileName = *lower + ".json";
  if (fileName.find('\0') != std::string::npos) {
    return std::unexpected(refuse(champion, "holds a NUL byte"));
  }
  if (fileName.find_first_of("/\\") != std::string::npos) {
    return std::unexpected(refuse(champion, "holds a path separator"));
  }
  if (opSys.IsWindows()) {
    if (fileName.find(':') != std::string::npos) {
      return std::unexpected(refuse(champion, "holds a colon"));
    }
    if (isWindowsDeviceName(fileName)) {
      return std::unexpected(refuse(champion, fmt::sprintf("%s names a device", fileName)));
    }
  }
  return fileName;
}

std::expected<std::string, Error> SettingsDB::listedToFileName(std::string_view listed) const {
  // The checks of a name do not depend on its letter case.
  if (std::expected<std::string, Error> checked = championToFileName(listed); !checked) {
    return std::unexpected(checked.error());
  }
  return std::string(listed) + ".json";
}

std::expected<void, Error> SettingsDB::PutKeyBindings(
    std::string_view champion, const keybindings::KeyBindings& keyBindings) const {
  std::expected<std::string, Error> fileName = championToFileName(champion);
  if (!fileName) {
    return std::unexpected(fileName.error());
  }
  std::string text = keybindings::WriteKeyBindings(keyBindings);
  std::lock_guard<std::mutex> held(*writes);
  auto [kept, keptText] = keptChangeFor(*fileName, text);
  std::expected<void, Error> written = changeWhole(*fileName, text, kept, keptText);
  if (!written) {
    return std::unexpected(Errorf("Key bindings for %s not saved: %s", text::Quoted(champion),
                                  written.error().message));
  }
  return {};
}

std::expected<std::optional<keybindings::KeyBindings>, Error> SettingsDB::GetKeyBindings(
    std::string_view champion) const {
  std::expected<std::string, Error> fileName = championToFileName(champion);
  if (!fileName) {
    return std::unexpected(fileName.error());
  }
  return getFile(*fileName);
}

std::expected<std::optional<keybindings::KeyBindings>, Error> SettingsDB::GetListedKeyBindings(
    std::string_view listed) const {
  std::expected<std::string, Error> fileName = listedToFileName(listed);
  if (!fileName) {
    return std::unexpected(fileName.error());
  }
  return getFile(*fileName);
}

std::expected<std::optional<keybindings::KeyBindings>, Error> SettingsDB::getFile(
    const std::string& fileName) const {
  std::expected<std::optional<std::string>, Error> text =
      opsys::ReadRegularFile(fileName, maxEntryBytes);
  if (!text) {
    return std::unexpected(
        Errorf("unable to read champion settings data file: %s", text.error().message));
  }
  if (!*text) {
    return std::nullopt;
  }
  std::expected<std::optional<keybindings::KeyBindings>, Error> decoded =
      decodeEntry(**text, fileName);
  if (!decoded) {
    return std::unexpected(
        Errorf("unable parse data file into champion key bindings: %s", decoded.error().message));
  }
  return decoded;
}

std::expected<std::optional<keybindings::KeyBindings>, Error> SettingsDB::GetDefaultKeyBindings()
    const {
  return GetKeyBindings(constants::defaultEntry);
}

std::expected<std::vector<std::string>, Error> SettingsDB::ListKeyBindings() const {
  constexpr std::string_view ending = ".json";
  std::expected<std::optional<std::vector<opsys::FolderEntry>>, Error> entries =
      opsys::ListFolder(".");
  if (!entries) {
    return std::unexpected(
        Errorf("unable to list champion settings data files: %s", entries.error().message));
  }
  std::vector<std::string> names;
  for (const opsys::FolderEntry& entry : entries->value_or(std::vector<opsys::FolderEntry>())) {
    // A symbolic link to nothing reads as no entry; anything else under an entry's name
    // (a folder, a FIFO) is an entry that cannot be read.
    if (entry.target == opsys::FileType_MISSING) {
      continue;
    }
    if (entry.name.ends_with(ending)) {
      names.push_back(entry.name.substr(0, entry.name.size() - ending.size()));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::expected<bool, Error> SettingsDB::DeleteKeyBindings(std::string_view champion) const {
  std::expected<std::string, Error> fileName = championToFileName(champion);
  if (!fileName) {
    return std::unexpected(fileName.error());
  }
  return deleteFile(*fileName);
}

std::expected<bool, Error> SettingsDB::DeleteListedKeyBindings(std::string_view listed) const {
  std::expected<std::string, Error> fileName = listedToFileName(listed);
  if (!fileName) {
    return std::unexpected(fileName.error());
  }
  return deleteFile(*fileName);
}

std::expected<bool, Error> SettingsDB::deleteFile(const std::string& fileName) const {
  std::lock_guard<std::mutex> held(*writes);
  opsys::FileType type = typeOrOther(fileName);
  if (type == opsys::FileType_MISSING) {
    return false;
  }
  if (type == opsys::FileType_FOLDER) {
    return std::unexpected(Errorf("unable to delete champion settings data file: %s",
                                  fmt::sprintf("%s is a folder", text::Printable(fileName))));
  }
  auto [kept, keptText] = keptChangeFor(fileName, std::nullopt);
  std::expected<void, Error> removed = changeWhole(fileName, std::nullopt, kept, keptText);
  if (!removed) {
    return std::unexpected(
        Errorf("unable to delete champion settings data file: %s", removed.error().message));
  }
  return true;
}

std::expected<bool, Error> SettingsDB::UndoKeyBindings(std::string_view champion) const {
  std::expected<std::string, Error> fileName = championToFileName(champion);
  if (!fileName) {
    return std::unexpected(fileName.error());
  }
  return undoFile(champion, *fileName);
}

std::expected<bool, Error> SettingsDB::UndoListedKeyBindings(std::string_view listed) const {
  std::expected<std::string, Error> fileName = listedToFileName(listed);
  if (!fileName) {
    return std::unexpected(fileName.error());
  }
  return undoFile(listed, *fileName);
}

std::expected<bool, Error> SettingsDB::undoFile(std::string_view name,
                                                const std::string& fileName) const {
  auto fail = [&](const Error& error) {
    return std::unexpected(
        Errorf("Key bindings for %s not put back: %s", text::Quoted(name), error.message));
  };
  auto unreadable = [&](const Error& error) {
    return std::unexpected(Errorf("The earlier version of %s cannot be read (%s). Nothing changed.",
                                  text::Quoted(name), error.message));
  };
  std::lock_guard<std::mutex> held(*writes);
  if (std::expected<bool, Error> there = historyFolderThere(); !there) {
    return fail(there.error());
  }
  std::expected<std::optional<std::string>, Error> kept = readKept(fileName);
  if (!kept) {
    return unreadable(kept.error());
  }
  if (!*kept) {
    return false;
  }
  // Only key bindings, or the empty text that stands for no entry, are put back.
  if (std::expected<std::optional<keybindings::KeyBindings>, Error> decoded =
          decodeEntry(**kept, historyName(fileName));
      !decoded) {
    return unreadable(decoded.error());
  }
  std::expected<std::optional<std::string>, Error> current = readEntryText(fileName);
  if (!current) {
    return fail(current.error());
  }
  if ((*kept)->empty() && !*current) {
    return false;
  }
  std::optional<std::string> entryText;
  if (!(*kept)->empty()) {
    entryText = std::move(**kept);
  }
  std::expected<void, Error> swapped =
      changeWhole(fileName, entryText, KeptChange_WRITE, current->value_or(""));
  if (!swapped) {
    return fail(swapped.error());
  }
  return true;
}

std::expected<std::string, Error> SettingsDB::EntryFileName(std::string_view champion) const {
  return championToFileName(champion);
}

std::expected<bool, Error> SettingsDB::MoveKeyBindings(std::string_view listed,
                                                       std::string_view champion) const {
  std::lock_guard<std::mutex> held(*writes);
  std::expected<std::string, Error> source = listedToFileName(listed);
  if (!source) {
    return std::unexpected(source.error());
  }
  std::expected<std::string, Error> target = championToFileName(champion);
  if (!target) {
    return std::unexpected(target.error());
  }
  if (*source == *target) {
    return false;
  }
  auto fail = [&](const Error& error) {
    return std::unexpected(
        Errorf("Key bindings saved as %s not moved: %s", text::Quoted(listed), error.message));
  };
  // Only a text is adopted: a folder or a FIFO under an entry's name stays where it is.
  if (typeOrOther(*source) != opsys::FileType_REGULAR) {
    return false;
  }
  if (typeOrOther(*target) != opsys::FileType_MISSING) {
    return false;
  }
  // The kept text goes first, so that an undo under the champion's name finds it; it
  // stays when the champion has a kept text of its own, and comes back when the entry
  // does not move.
  bool keptMoved = false;
  std::expected<bool, Error> there = historyFolderThere();
  if (there && *there) {
    std::string keptSource = historyName(*source);
    if (typeOrOther(keptSource) == opsys::FileType_REGULAR) {
      std::expected<bool, Error> moved = opsys::RenameNoReplace(keptSource, historyName(*target));
      if (!moved) {
        return fail(moved.error());
      }
      keptMoved = *moved;
    }
  }
  auto keptBack = [&] {
    if (keptMoved) {
      (void)opsys::RenameNoReplace(historyName(*target), historyName(*source));
    }
  };
  std::expected<bool, Error> moved = opsys::RenameNoReplace(*source, *target);
  if (!moved) {
    keptBack();
    return fail(moved.error());
  }
  if (!*moved) {
    keptBack();
  }
  return *moved;
}

std::expected<std::optional<SettingsDB>, Error> NewSettingsDB(const opsys::OpSys& opSys,
                                                              std::ostream& out) {
  std::expected<std::string, Error> path = dataDirectory(opSys);
  if (!path) {
    return std::unexpected(path.error());
  }
  if (opsys::TargetTypeOf(*path).value_or(opsys::FileType_OTHER) == opsys::FileType_MISSING) {
    std::expected<void, Error> made = opsys::MakeFolders(*path);
    if (!made) {
      return std::unexpected(
          Errorf("unable to build settings db. Path not valid: %s", made.error().message));
    }
  }
  out << text::Printable(*path) + "\n";
  out.flush();
  if (std::expected<void, Error> changed = opsys::SetWorkingDirectory(*path); !changed) {
    return std::unexpected(
        Errorf("unable to change into settings directory: %s",
               fmt::sprintf("chdir %s: %s", text::Printable(*path), changed.error().message)));
  }
  std::expected<std::optional<opsys::FileLock>, Error> lock =
      opsys::TryLockFile(std::string(lockFileName));
  if (!lock) {
    return std::unexpected(Errorf("unable to lock the data directory: %s", lock.error().message));
  }
  if (!*lock) {
    return std::nullopt;
  }
  // Only this process uses the directory now, so no write of its own is under way.
  for (const auto& [folder, leftovers] : leftoverFolders) {
    // A symbolic link in a folder's place is not followed out of the data directory.
    if (typeOrOther(std::string(folder)) != opsys::FileType_FOLDER) {
      continue;
    }
    if (std::expected<void, Error> cleaned = opsys::RemoveLeftoverTempFiles(folder, leftovers);
        !cleaned) {
      plog::ErrorfWithBackup("unable to remove leftover temporary files: %s\n",
                             text::EscapeControls(cleaned.error().message));
    }
  }
  return std::optional<SettingsDB>(std::in_place, std::move(*path), opSys, std::move(*lock));
}

std::expected<std::optional<SettingsDB>, Error> NewSettingsDB(const opsys::OpSys& opSys) {
  return NewSettingsDB(opSys, std::cout);
}

std::expected<std::string, Error> DataDirectory(const opsys::OpSys& opSys) {
  return dataDirectory(opSys);
}

}  // namespace lumo::settingsdb
