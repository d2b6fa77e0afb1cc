// The settings store: one JSON file of key bindings per champion, plus the entry
// "default", in a data directory under the user's Documents folder.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/error.h"
#include "keybindings/keybindings.h"
#include "opsys/files.h"
#include "opsys/opsys.h"

namespace lumo::settingsdb {

// The file in the data directory whose lock marks the one process that uses the
// directory. It stays empty.
inline constexpr std::string_view lockFileName = ".lumo.lock";

// The largest entry file that is read.
inline constexpr std::uintmax_t maxEntryBytes = 1u << 20;

// The folder in the data directory that keeps, for each entry, its text from before its
// last change, under the entry's own file name ("history/ahri.json"). An empty file
// there means that the entry did not exist before that change.
inline constexpr std::string_view historyFolder = "history";

// The store. It holds no cache and no open entry file: every operation opens, uses and
// closes its own file, named relative to the process's working directory, which
// NewSettingsDB sets to the data directory. A store that NewSettingsDB opened also
// holds the data directory's lock (lockFileName) for as long as it lives, which makes
// its process the directory's one user. All operations are const and safe from any
// number of threads at once; the ones that change entries (save, delete, undo) run one
// at a time, so an entry and its kept text always change together.
//
// An entry's file name is the entry name lower-cased letter by letter (Unicode
// simple lower-case mapping; every other character unchanged) followed by ".json".
// A name is refused, by both operations and before the disk is touched, when it
// is not valid UTF-8, holds a NUL byte, "/" or "\"; and, for the Windows identity,
// when it holds ":" or its file would name a device (CON, PRN, AUX, NUL, COM0-9,
// LPT0-9, also with an extension, as "nul.json" would).
class SettingsDB {
 public:
  // `path` is the data directory as built at creation; `opSys` decides which
  // names a file name may not use; `lock`, when given, is the data directory's lock,
  // released when the store is destroyed. Callers other than tests use NewSettingsDB.
  SettingsDB(std::string path, opsys::OpSys opSys,
             std::optional<opsys::FileLock> lock = std::nullopt)
      : path(std::move(path)), opSys(std::move(opSys)), lock(std::move(lock)) {}

  SettingsDB(const SettingsDB&) = delete;
  SettingsDB& operator=(const SettingsDB&) = delete;
  SettingsDB(SettingsDB&&) = default;
  SettingsDB& operator=(SettingsDB&&) = default;

  // Stores `keyBindings` as the entry `champion`, replacing it whole. The write is
  // atomic: the text goes to a temporary file in the working directory (a name not
  // ending in ".json"), is flushed to disk and renamed over the entry, so a reader
  // or a second writer at the same moment sees one whole text, never a mix or a
  // part. New entries get the permissions 0644 (less the umask).
  // Before the entry is replaced, its earlier text is kept in historyFolder (written
  // atomically too, the folder made when first needed: 0755 less the umask), so that
  // UndoKeyBindings can put it back: the entry's text when the new one differs from it;
  // an empty text when there was no entry (an empty file counts as none) and a text was
  // kept from a change before; nothing when the text stays as it was, so the kept text
  // is always the one from before the last change. An entry that cannot be read (not a
  // regular file, too large) is not kept, and the text kept for it is removed instead.
  // Fails when the name is refused, and with "Key bindings for %s not saved: %s" (the
  // name as text::Quoted shows it, and the system's own text, or why the earlier text
  // could not be kept) when a file cannot be written; then the entry is left as it was.
  [[nodiscard]] std::expected<void, Error> PutKeyBindings(
      std::string_view champion, const keybindings::KeyBindings& keyBindings) const;

  // Reads the entry `champion`, in any letter case. A UTF-8 byte-order mark at the
  // start of the file is skipped. Gives the bindings, or std::nullopt when there is no
  // such file or the file is empty. Fails when the name is refused, with "unable to
  // read champion settings data file: %s" when the file cannot be read (the reason
  // names the file: "read kaisa.json: not a regular file"; opsys::ReadRegularFile,
  // which never waits for a FIFO or reads past maxEntryBytes), and with "unable parse
  // data file into champion key bindings: %s: %s" (the file, and the decoder's text)
  // when its text is not exactly one key-bindings record.
  [[nodiscard]] std::expected<std::optional<keybindings::KeyBindings>, Error> GetKeyBindings(
      std::string_view champion) const;

  // GetKeyBindings of the entry "default".
  [[nodiscard]] std::expected<std::optional<keybindings::KeyBindings>, Error>
  GetDefaultKeyBindings() const;

  // The names of the saved entries, sorted by their bytes: the name of every regular
  // file directly in the working directory whose name ends in ".json", without that
  // ending (so in the lower case the file was saved in). Folders (historyFolder among
  // them), the lock file and temporary files are not entries. Fails with "unable to list champion
  // settings data files: %s" when the directory cannot be read.
  [[nodiscard]] std::expected<std::vector<std::string>, Error> ListKeyBindings() const;

  // Removes the entry `champion`, in any letter case, keeping its text in
  // historyFolder first as PutKeyBindings does. Gives true when a file was removed and
  // false when there was no entry. Fails when the name is refused (as PutKeyBindings
  // refuses it), and with "unable to delete champion settings data file: %s" when the
  // file cannot be removed or is a folder, or its text cannot be kept; then the entry
  // is left as it was.
  [[nodiscard]] std::expected<bool, Error> DeleteKeyBindings(std::string_view champion) const;

  // Steps the entry `champion` back to its text from before its last change, and keeps
  // the text it replaces in its place, so that a second call steps forward again: the
  // entry and its kept text swap. A kept empty text removes the entry; an entry that
  // does not exist is kept as an empty text. Texts are moved byte for byte, each write
  // atomic; the entry is written first, so a process ended between the two writes
  // leaves the text asked for in the entry (and the same text kept).
  // Gives true when the entry was stepped back, and false, changing nothing, when
  // nothing is kept for it, or the kept text is empty while there is no entry.
  // Fails when the name is refused (as PutKeyBindings refuses it), and with "Key
  // bindings for %s not put back: %s" (the name as text::Quoted shows it) when a file
  // cannot be read, written or removed.
  [[nodiscard]] std::expected<bool, Error> UndoKeyBindings(std::string_view champion) const;

  // The data directory as built at creation (forward slashes).
  const std::string& Path() const { return path; }

  // The name of the file of the entry `champion` ("kai'sa.json"), as every other
  // operation names it. Fails when the name is refused.
  [[nodiscard]] std::expected<std::string, Error> EntryFileName(std::string_view champion) const;

  // Renames the file that ListKeyBindings lists as `listed` (the file `listed` + ".json",
  // in the letter case listed) to the file of the entry `champion`, in one step and
  // never over a file: gives true when renamed, false when the entry `champion` exists
  // already (the listed file itself included), which is then left as it was. Nothing is
  // removed either way. Fails when either name is refused, and with "Key bindings saved
  // as %s not moved: %s" (`listed` as text::Quoted shows it, and
  // opsys::RenameNoReplace's text) when the file cannot be renamed.
  [[nodiscard]] std::expected<bool, Error> MoveKeyBindings(std::string_view listed,
                                                           std::string_view champion) const;

 private:
  [[nodiscard]] std::expected<std::string, Error> championToFileName(
      std::string_view champion) const;

  std::string path;
  opsys::OpSys opSys;
  std::optional<opsys::FileLock> lock;
  // Held by the operations that change entries.
  std::unique_ptr<std::mutex> writes = std::make_unique<std::mutex>();
};

// Opens the store for the platform `opSys`, as the one process that uses its data
// directory. The data directory is "C:/Users/%s/Documents/LumoData" with the
// environment variable USERNAME (empty when unset) for the Windows identity, and
// "%s/Documents/LumoData" with the home directory ($HOME) for the Mac identity; macOS is
// asked first.
// Creates the directory and its missing parents (0755, less the umask) only when
// the path does not exist, writes the path and "\n" to `out` in one write, then
// makes the path the working directory of the whole process. Then takes the exclusive
// lock on lockFileName there without waiting (opsys::TryLockFile: creating the file,
// which stays empty, when it is missing; never through a symbolic link; a read-only
// file locked through a read-only open), and removes the temporary files that writes
// of an earlier process left behind, and only those, there and in historyFolder
// (opsys::RemoveLeftoverTempFiles);
// a failure to remove them is logged as "unable to remove leftover temporary files:
// %s" and the store opens all the same.
// Gives the store, which holds the lock until it is destroyed; std::nullopt when
// another holder has the lock (another process, or another store of this process), in
// which case no file was removed.
// Fails with "unable to find home directory: %s", "unrecognized OS: %s",
// "unable to build settings db. Path not valid: %s", "unable to change into
// settings directory: %s" or "unable to lock the data directory: %s" (the lock file
// cannot be opened or locked; the system's own text). A failed creation leaves behind
// any directory it made.
// Requires: no other thread uses relative file names while it runs.
[[nodiscard]] std::expected<std::optional<SettingsDB>, Error> NewSettingsDB(
    const opsys::OpSys& opSys, std::ostream& out);

// The data directory of the platform `opSys`, as NewSettingsDB builds it, without
// touching the disk. Fails with "unable to find home directory: %s" or
// "unrecognized OS: %s".
[[nodiscard]] std::expected<std::string, Error> DataDirectory(const opsys::OpSys& opSys);

// NewSettingsDB writing the path to standard output.
[[nodiscard]] std::expected<std::optional<SettingsDB>, Error> NewSettingsDB(
    const opsys::OpSys& opSys);

}  // namespace lumo::settingsdb
