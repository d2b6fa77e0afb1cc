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
  // The entry and its kept text change together or not at all: every text is written
  // before either file changes, the entry changes last, and when it cannot (an
  // immutable file, a folder in its place) the kept text is put back as it was. The
  // folder historyFolder is never reached through a symbolic link.
  // Fails when the name is refused, and with "Key bindings for %s not saved: %s" (the
  // name as text::Quoted shows it, and the system's own text, or why the earlier text
  // could not be kept: "keep history/ahri.json: %s", "... history is a symbolic link,
  // not a folder") when a file cannot be written; then both files are left as they were.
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

  // GetKeyBindings of the entry that ListKeyBindings lists as `listed`: the file `listed`
  // + ".json" in the letter case listed, so that of two files whose names differ only in
  // case (a case-sensitive file system) each can be read.
  [[nodiscard]] std::expected<std::optional<keybindings::KeyBindings>, Error> GetListedKeyBindings(
      std::string_view listed) const;

  // GetKeyBindings of the entry "default".
  [[nodiscard]] std::expected<std::optional<keybindings::KeyBindings>, Error>
  GetDefaultKeyBindings() const;

  // The names of the saved entries, sorted by their bytes: the name of everything
  // directly in the working directory whose name ends in ".json", without that ending
  // (so in the letter case the file has). A folder, a FIFO or a device under such a
  // name is listed too, an entry that cannot be read (GetListedKeyBindings fails for
  // it); a symbolic link to nothing is not. historyFolder, the lock file and temporary
  // files are not entries. Fails with "unable to list champion settings data files: %s"
  // when the directory cannot be read.
  [[nodiscard]] std::expected<std::vector<std::string>, Error> ListKeyBindings() const;

  // Removes the entry `champion`, in any letter case, keeping its text in
  // historyFolder first as PutKeyBindings does. Gives true when a file was removed and
  // false when there was no entry. Fails when the name is refused (as PutKeyBindings
  // refuses it), and with "unable to delete champion settings data file: %s" when the
  // file cannot be removed or is a folder, or its text cannot be kept; then the entry
  // and its kept text are left as they were.
  [[nodiscard]] std::expected<bool, Error> DeleteKeyBindings(std::string_view champion) const;

  // DeleteKeyBindings of the entry that ListKeyBindings lists as `listed` (the file in
  // the letter case listed, and its kept text under the same name).
  [[nodiscard]] std::expected<bool, Error> DeleteListedKeyBindings(std::string_view listed) const;

  // Steps the entry `champion` back to its text from before its last change, and keeps
  // the text it replaces in its place, so that a second call steps forward again: the
  // entry and its kept text swap. A kept empty text removes the entry; an entry that
  // does not exist is kept as an empty text. Texts are moved byte for byte; both files
  // change together or not at all, as in PutKeyBindings. Only a kept text that reads as
  // key bindings (a UTF-8 byte-order mark at its start allowed), or the empty text, is
  // put back.
  // Gives true when the entry was stepped back, and false, changing nothing, when
  // nothing is kept for it, or the kept text is empty while there is no entry.
  // Fails when the name is refused (as PutKeyBindings refuses it); with "The earlier
  // version of %s cannot be read (%s). Nothing changed." when the kept text cannot be
  // read, is a symbolic link or a folder, or is not key bindings; and with "Key bindings
  // for %s not put back: %s" (the name as text::Quoted shows it) when the entry cannot
  // be read or a file cannot be written or removed. Either way nothing changed.
  [[nodiscard]] std::expected<bool, Error> UndoKeyBindings(std::string_view champion) const;

  // UndoKeyBindings of the entry that ListKeyBindings lists as `listed` (the file in the
  // letter case listed, and its kept text under the same name).
  [[nodiscard]] std::expected<bool, Error> UndoListedKeyBindings(std::string_view listed) const;

  // The data directory as built at creation (forward slashes).
  const std::string& Path() const { return path; }

  // The name of the file of the entry `champion` ("kai'sa.json"), as every other
  // operation names it. Fails when the name is refused.
  [[nodiscard]] std::expected<std::string, Error> EntryFileName(std::string_view champion) const;

  // Renames the file that ListKeyBindings lists as `listed` (the file `listed` + ".json",
  // in the letter case listed) to the file of the entry `champion`, in one step and
  // never over a file: gives true when renamed, false when the entry `champion` exists
  // already (the listed file itself included), which is then left as it was, and false
  // when the listed file is not a regular file (a folder, a FIFO, a symbolic link). The
  // entry's kept text (historyFolder) moves with it when the champion's entry has no
  // kept text, so that UndoKeyBindings under the champion's name finds it; otherwise it
  // stays. Nothing is removed either way. Fails when either name is refused, and with
  // "Key bindings saved as %s not moved: %s" (`listed` as text::Quoted shows it, and
  // opsys::RenameNoReplace's text) when a file cannot be renamed; then both are left as
  // they were.
  [[nodiscard]] std::expected<bool, Error> MoveKeyBindings(std::string_view listed,
                                                           std::string_view champion) const;

 private:
  [[nodiscard]] std::expected<std::string, Error> championToFileName(
      std::string_view champion) const;
  // The file of a listed entry: `listed` + ".json", the name checked as a champion's is.
  [[nodiscard]] std::expected<std::string, Error> listedToFileName(std::string_view listed) const;
  [[nodiscard]] std::expected<std::optional<keybindings::KeyBindings>, Error> getFile(
      const std::string& fileName) const;
  [[nodiscard]] std::expected<bool, Error> deleteFile(const std::string& fileName) const;
  // `name` is the entry's name for the messages.
  [[nodiscard]] std::expected<bool, Error> undoFile(std::string_view name,
                                                    const std::string& fileName) const;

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
// file locked through a read-only open), and removes the temporary files that changes
// of an earlier process left behind, and only those (opsys::RemoveLeftoverTempFiles):
// the regular files under a temporary name there, and in historyFolder anything but a
// folder under such a name (a kept text moved aside, whatever stood under its name);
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
