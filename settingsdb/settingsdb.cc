#include "settingsdb/settingsdb.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "constants/constants.h"
#include "json/json.h"
#include "opsys/environment.h"
#include "opsys/files.h"
#include "plog/plog.h"
#include "text/case.h"
#include "text/printable.h"

namespace lumo::settingsdb {
namespace {

namespace fs = std::filesystem;

// A path from UTF-8 text, on every platform.
fs::path utf8Path(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// The path as UTF-8 text with forward slashes, for messages.
std::string utf8Text(const fs::path& path) {
  std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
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

// Creates `dir` and each missing parent as mkdir with 0755 would: what the umask
// allows, and never writable by group or others.
std::expected<void, Error> makeDirectories(const fs::path& dir) {
  fs::path at = dir.root_path();
  for (const fs::path& part : dir.relative_path()) {
    at /= part;
    std::error_code ec;
    if (!fs::create_directory(at, ec)) {
      if (ec) {
        return std::unexpected(Errorf("mkdir %s: %s", utf8Text(at), ec.message()));
      }
      continue;
    }
    fs::permissions(at, ~constants::directoryPerms & fs::perms::all, fs::perm_options::remove, ec);
    if (ec) {
      return std::unexpected(Errorf("chmod %s: %s", utf8Text(at), ec.message()));
    }
  }
  return {};
}

// Where the text of the entry file `fileName` from before its last change is kept.
std::string historyName(std::string_view fileName) {
  return fmt::sprintf("%s/%s", historyFolder, fileName);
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

// Writes `text` as the kept text of the entry file `fileName`, making the folder first.
std::expected<void, Error> writeHistory(const std::string& fileName, std::string_view text) {
  std::string name = historyName(fileName);
  std::expected<void, Error> made = makeDirectories(utf8Path(historyFolder));
  if (!made) {
    return std::unexpected(Errorf("keep %s: %s", text::Printable(name), made.error().message));
  }
  std::expected<void, Error> written = opsys::WriteFileAtomic(name, text);
  if (!written) {
    return std::unexpected(Errorf("keep %s: %s", text::Printable(name), written.error().message));
  }
  return {};
}

// Removes the kept text of the entry file `fileName`, when there is one.
std::expected<void, Error> forgetHistory(const std::string& fileName) {
  std::string name = historyName(fileName);
  std::error_code ec;
  fs::remove(utf8Path(name), ec);
  if (ec) {
    return std::unexpected(Errorf("remove %s: %s", text::Printable(name), ec.message()));
  }
  return {};
}

// Keeps the text of the entry file `fileName` before it becomes `next` (std::nullopt:
// before it is removed), as PutKeyBindings describes. Written before the entry changes,
// so a process ended at any moment leaves both whole: the entry as it was with the text
// kept before or the one kept now.
std::expected<void, Error> keepEarlier(const std::string& fileName,
                                       std::optional<std::string_view> next) {
  std::expected<std::optional<std::string>, Error> earlier = readEntryText(fileName);
  if (!earlier) {
    // What cannot be read cannot be put back; an older text would not be what the
    // entry was before this change.
    return forgetHistory(fileName);
  }
  if (*earlier) {
    if (next && *next == **earlier) {
      return {};
    }
    return writeHistory(fileName, **earlier);
  }
  if (!next || next->empty()) {
    return {};
  }
  // No entry before: a text kept from a change before that is no longer the one to
  // put back.
  std::expected<std::optional<std::string>, Error> kept =
      opsys::ReadRegularFile(historyName(fileName), maxEntryBytes);
  if (kept && (!*kept || (*kept)->empty())) {
    return {};
  }
  return writeHistory(fileName, "");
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

std::expected<void, Error> SettingsDB::PutKeyBindings(
    std::string_view champion, const keybindings::KeyBindings& keyBindings) const {
  std::expected<std::string, Error> fileName = championToFileName(champion);
  if (!fileName) {
    return std::unexpected(fileName.error());
  }
  std::string text = keybindings::WriteKeyBindings(keyBindings);
  std::lock_guard<std::mutex> held(*writes);
  std::expected<void, Error> written = keepEarlier(*fileName, text);
  if (written) {
    written = opsys::WriteFileAtomic(*fileName, text);
  }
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
  std::expected<std::optional<std::string>, Error> text =
      opsys::ReadRegularFile(*fileName, maxEntryBytes);
  if (!text) {
    return std::unexpected(
        Errorf("unable to read champion settings data file: %s", text.error().message));
  }
  if (!*text) {
    return std::nullopt;
  }
  std::string_view content = **text;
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
    return std::unexpected(Errorf("unable parse data file into champion key bindings: %s: %s",
                                  text::Printable(*fileName), keyBindings.error().message));
  }
  return std::optional<keybindings::KeyBindings>(std::move(*keyBindings));
}

std::expected<std::optional<keybindings::KeyBindings>, Error> SettingsDB::GetDefaultKeyBindings()
    const {
  return GetKeyBindings(constants::defaultEntry);
}

std::expected<std::vector<std::string>, Error> SettingsDB::ListKeyBindings() const {
  constexpr std::string_view ending = ".json";
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(".", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) {
      continue;
    }
    std::string fileName = utf8Text(it->path().filename());
    if (fileName.size() >= ending.size() && fileName.ends_with(ending)) {
      names.push_back(fileName.substr(0, fileName.size() - ending.size()));
    }
  }
  if (ec) {
    return std::unexpected(Errorf("unable to list champion settings data files: %s", ec.message()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::expected<bool, Error> SettingsDB::DeleteKeyBindings(std::string_view champion) const {
  std::expected<std::string, Error> fileName = championToFileName(champion);
  if (!fileName) {
    return std::unexpected(fileName.error());
  }
  fs::path file = utf8Path(*fileName);
  std::lock_guard<std::mutex> held(*writes);
  std::error_code ec;
  fs::file_type type = fs::symlink_status(file, ec).type();
  if (type == fs::file_type::not_found) {
    return false;
  }
  if (type == fs::file_type::directory) {
    return std::unexpected(Errorf("unable to delete champion settings data file: %s",
                                  fmt::sprintf("%s is a folder", *fileName)));
  }
  if (std::expected<void, Error> kept = keepEarlier(*fileName, std::nullopt); !kept) {
    return std::unexpected(
        Errorf("unable to delete champion settings data file: %s", kept.error().message));
  }
  if (!fs::remove(file, ec) && !ec) {
    return false;
  }
  if (ec) {
    return std::unexpected(Errorf("unable to delete champion settings data file: %s",
                                  fmt::sprintf("remove %s: %s", *fileName, ec.message())));
  }
  return true;
}

std::expected<bool, Error> SettingsDB::UndoKeyBindings(std::string_view champion) const {
  std::expected<std::string, Error> fileName = championToFileName(champion);
  if (!fileName) {
    return std::unexpected(fileName.error());
  }
  auto fail = [&](const Error& error) {
    return std::unexpected(
        Errorf("Key bindings for %s not put back: %s", text::Quoted(champion), error.message));
  };
  std::lock_guard<std::mutex> held(*writes);
  std::string keptName = historyName(*fileName);
  std::expected<std::optional<std::string>, Error> kept =
      opsys::ReadRegularFile(keptName, maxEntryBytes);
  if (!kept) {
    return fail(kept.error());
  }
  if (!*kept) {
    return false;
  }
  std::expected<std::optional<std::string>, Error> current = readEntryText(*fileName);
  if (!current) {
    return fail(current.error());
  }
  if ((*kept)->empty() && !*current) {
    return false;
  }
  if ((*kept)->empty()) {
    std::error_code ec;
    fs::remove(utf8Path(*fileName), ec);
    if (ec) {
      return fail(Errorf("remove %s: %s", text::Printable(*fileName), ec.message()));
    }
  } else if (std::expected<void, Error> put = opsys::WriteFileAtomic(*fileName, **kept); !put) {
    return fail(put.error());
  }
  std::expected<void, Error> swapped = opsys::WriteFileAtomic(keptName, current->value_or(""));
  if (!swapped) {
    return fail(Errorf("keep %s: %s", text::Printable(keptName), swapped.error().message));
  }
  return true;
}

std::expected<std::string, Error> SettingsDB::EntryFileName(std::string_view champion) const {
  return championToFileName(champion);
}

std::expected<bool, Error> SettingsDB::MoveKeyBindings(std::string_view listed,
                                                       std::string_view champion) const {
  std::lock_guard<std::mutex> held(*writes);
  // The checks of a name do not depend on its letter case.
  if (std::expected<std::string, Error> checked = championToFileName(listed); !checked) {
    return std::unexpected(checked.error());
  }
  std::expected<std::string, Error> target = championToFileName(champion);
  if (!target) {
    return std::unexpected(target.error());
  }
  std::string source = std::string(listed) + ".json";
  if (source == *target) {
    return false;
  }
  std::expected<bool, Error> moved = opsys::RenameNoReplace(source, *target);
  if (!moved) {
    return std::unexpected(Errorf("Key bindings saved as %s not moved: %s", text::Quoted(listed),
                                  moved.error().message));
  }
  return *moved;
}

std::expected<std::optional<SettingsDB>, Error> NewSettingsDB(const opsys::OpSys& opSys,
                                                              std::ostream& out) {
  std::expected<std::string, Error> path = dataDirectory(opSys);
  if (!path) {
    return std::unexpected(path.error());
  }
  fs::path dir = utf8Path(*path);
  std::error_code ec;
  if (fs::status(dir, ec).type() == fs::file_type::not_found) {
    std::expected<void, Error> made = makeDirectories(dir);
    if (!made) {
      return std::unexpected(
          Errorf("unable to build settings db. Path not valid: %s", made.error().message));
    }
  }
  out << text::Printable(*path) + "\n";
  out.flush();
  fs::current_path(dir, ec);
  if (ec) {
    return std::unexpected(
        Errorf("unable to change into settings directory: %s",
               fmt::sprintf("chdir %s: %s", text::Printable(*path), ec.message())));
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
  for (std::string_view folder : {std::string_view("."), historyFolder}) {
    std::error_code typeError;
    if (!fs::is_directory(fs::symlink_status(utf8Path(folder), typeError))) {
      continue;
    }
    if (std::expected<void, Error> cleaned = opsys::RemoveLeftoverTempFiles(folder); !cleaned) {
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
