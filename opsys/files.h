// Bounded whole-file reads of regular files only, atomic whole-file writes, files that
// grow by appending (the log), the data directory's lock, and the folder work of the
// data directory (making, listing, removing): every file operation of the program.
// File names are UTF-8 and relative to the working directory.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace lumo::opsys {

// The name of the `n`-th temporary file of the process `pid`: ".lumo-<pid>-<n>.tmp", a
// name that never ends in ".json".
std::string TempFileName(unsigned long long pid, unsigned long long n);

// Whether `fileName` is a name that TempFileName gives: ".lumo-", a number, "-", a
// number, ".tmp", and nothing else; each number as TempFileName writes it (decimal
// digits without a leading zero, "0" alone for zero, no more than an unsigned long long
// holds), so that a name no call gives (".lumo-01-2.tmp") is never taken for one.
[[nodiscard]] bool IsTempFileName(std::string_view fileName);

// Permissions of new files where the platform has them: 0644, less the umask.
inline constexpr int newFilePermissions = 0644;

// Permissions of new folders where the platform has them: 0755, less the umask, and
// never writable by group or others whatever the umask.
inline constexpr int newFolderPermissions = 0755;

// What a name in the file system is.
enum FileType : int {
  FileType_MISSING = 0,  // nothing of that name (through a link: a link to nothing)
  FileType_REGULAR = 1,
  FileType_FOLDER = 2,
  FileType_SYMLINK = 3,  // a symbolic link, where links are not followed
  FileType_OTHER = 4,    // a FIFO, a device, a socket; or a type that could not be told
};

// What `fileName` is itself: a symbolic link is FileType_SYMLINK, never followed.
// Fails with the system's own text alone when it cannot be told (not for a missing name,
// nor for a missing folder on the way: those are FileType_MISSING).
[[nodiscard]] std::expected<FileType, Error> TypeOf(const std::string& fileName);

// What is reached through `fileName`, symbolic links followed (FileType_MISSING for a
// link to nothing); fails as TypeOf does.
[[nodiscard]] std::expected<FileType, Error> TargetTypeOf(const std::string& fileName);

// One name directly in a folder.
struct FolderEntry {
  std::string name;                  // UTF-8, whatever the platform's own form is
  FileType type = FileType_OTHER;    // the entry itself, a symbolic link not followed
  FileType target = FileType_OTHER;  // what it leads to: `type` unless it is a link
};

// Everything directly in `folder` ("." for the working directory), in the order the
// system lists it; std::nullopt when there is no folder of that name. A symbolic link
// `folder` is followed: callers that refuse one look with TypeOf first.
// Fails with the system's own text alone when the folder cannot be listed.
[[nodiscard]] std::expected<std::optional<std::vector<FolderEntry>>, Error> ListFolder(
    std::string_view folder);

// Makes `folder` and each of its missing parents, with newFolderPermissions. A folder
// that exists is no error. Fails with "mkdir %s: %s" or "chmod %s: %s" (the folder
// that could not be made, as a path with forward slashes, and the system's own text);
// the folders made before the failure stay.
[[nodiscard]] std::expected<void, Error> MakeFolders(std::string_view folder);

// Removes `fileName`: a file, a symbolic link itself (never its target), or an empty
// folder. Nothing of that name is no error. Fails with the system's own text alone.
[[nodiscard]] std::expected<void, Error> RemoveFile(const std::string& fileName);

// Makes `folder` the working directory of the whole process. Fails with the system's
// own text alone.
[[nodiscard]] std::expected<void, Error> SetWorkingDirectory(std::string_view folder);

// Replaces the whole content of `fileName` with `text` atomically: writes a new
// temporary file in the working directory (".lumo-<process>-<n>.tmp", a name that does
// not end in ".json"; 0644 less the umask where there are permission bits), flushes it
// to the disk and renames it over `fileName`, which must lie on the same volume. On
// Windows, which refuses to rename over a file that is open, a rename waits for the
// reads of this process (ReadRegularFile) that have a file open. On failure the temporary
// file is removed, `fileName` is left as it was, and the error is the system's own text
// of the step that failed ("Permission denied"), naming no file: the caller names what
// was not saved in its own terms, never the temporary file.
[[nodiscard]] std::expected<void, Error> WriteFileAtomic(const std::string& fileName,
                                                         std::string_view text);

// The first half of WriteFileAtomic: writes `text` to a new temporary file in the working
// directory, flushed to the disk, and gives its name, for the caller to rename
// (RenameReplacing) or remove. On failure nothing is left behind and the error is the
// system's own text alone.
[[nodiscard]] std::expected<std::string, Error> WriteTempFile(std::string_view text);

// A temporary file name of this process (TempFileName) that no earlier call gave: a
// name to move a file aside under, removed at the next start when it is left behind.
std::string NewTempFileName();

// The whole content of `fileName` (the text of one WriteFileAtomic, never a part), or
// std::nullopt when there is no file of that name (a symbolic link to nothing included).
// The file is opened without waiting (a FIFO with no writer, a device, a folder never
// block the call) and refused unless it is a regular file (a symbolic link to one is
// followed); no more than `limit` + 1 bytes are ever read.
// Fails with "open %s: %s" or "read %s: %s" and the system's own text, with
// "read %s: not a regular file", and with "read %s: larger than <size>" (SizeText of
// `limit`) for a file of more than `limit` bytes. The name in a message is escaped and
// cut as text::Printable does to a value.
[[nodiscard]] std::expected<std::optional<std::string>, Error> ReadRegularFile(
    const std::string& fileName, std::uintmax_t limit);

// Renames `from` to `to` in one step, never replacing: gives true when renamed, false
// when a file (or anything else) of the name `to` exists, in which case both are left as
// they were. A symbolic link `from` is renamed itself, not its target. Fails with "rename
// %s: %s" (`from` as text::Printable shows it, and the system's own text), for instance
// when there is no `from`; then both names are left as they were.
[[nodiscard]] std::expected<bool, Error> RenameNoReplace(const std::string& from,
                                                         const std::string& to);

// An exclusive lock on an open file, held until the FileLock is destroyed or the process
// ends, whichever comes first; the system releases it when the process ends in any way.
// Programs that the process starts do not inherit it.
class FileLock {
 public:
  // Takes over `handle`, the platform's handle of the locked file. Callers use TryLockFile.
  explicit FileLock(std::intptr_t handle) : handle(handle) {}
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  FileLock(FileLock&& other) noexcept : handle(other.handle) { other.handle = noHandle; }
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock();

 private:
  static constexpr std::intptr_t noHandle = -1;
  std::intptr_t handle = noHandle;
};

// Opens `fileName` without following a symbolic link, creating it empty when it is
// missing (its content is never read or written), and takes an exclusive lock on it
// without waiting. A file this process may only read is locked through a read-only
// open. A symbolic link under that name, dangling or not, is an error ("open %s: a
// symbolic link, not a file"): its target is never created, opened or locked; so is
// anything else that is not a regular file ("open %s: not a regular file"). Gives the
// lock, or std::nullopt when another holder has it: another process, or another
// FileLock of this process on the same file. Fails, with the failed operation and the
// system's own text, when the file cannot be opened or locked for another reason.
[[nodiscard]] std::expected<std::optional<FileLock>, Error> TryLockFile(
    const std::string& fileName);

// A file opened for appending, written by one holder. Each Append adds its bytes at the
// file's end, whatever others wrote there meanwhile.
class AppendFile {
 public:
  // Takes over `handle`, the platform's handle of a file of `size` bytes opened for
  // appending. Callers use OpenAppendFile.
  AppendFile(std::intptr_t handle, std::uintmax_t size) : handle(handle), size(size) {}
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  AppendFile(AppendFile&& other) noexcept : handle(other.handle), size(other.size) {
    other.handle = noHandle;
  }
  AppendFile& operator=(AppendFile&& other) noexcept;
  ~AppendFile();

  // Appends all of `text`. Fails with the system's own text ("No space left on
  // device", "File too large"); part of `text` may then have been written.
  [[nodiscard]] std::expected<void, Error> Append(std::string_view text);

  // The file's size when it was opened plus every byte appended through this object.
  std::uintmax_t Size() const { return size; }

 private:
  static constexpr std::intptr_t noHandle = -1;
  std::intptr_t handle = noHandle;
  std::uintmax_t size = 0;
};

// Opens `fileName` for appending, creating it (0644 less the umask where there are
// permission bits) when it is missing. Programs that the process starts do not inherit
// it; on Windows others may read, rename and delete the file while it is open.
// Where there are symbolic links, one under `fileName` is refused, never followed.
// Fails with the system's own text alone ("Is a directory", "Permission denied"), or
// "not a regular file".
[[nodiscard]] std::expected<AppendFile, Error> OpenAppendFile(const std::string& fileName);

// Renames the file `from` to `to`, replacing a file `to` that exists.
// Fails with the system's own text alone.
[[nodiscard]] std::expected<void, Error> RenameReplacing(const std::string& from,
                                                         const std::string& to);

// What a process that ended in the middle of its work leaves under a temporary name
// (NewTempFileName) in a folder.
enum Leftovers : int {
  // Only regular files: the files that WriteTempFile and WriteFileAtomic write.
  Leftovers_WRITTEN = 0,
  // Anything but a folder: what a rename to a NewTempFileName name moved aside, which is
  // whatever stood under the old name (a regular file, a symbolic link, a FIFO).
  Leftovers_MOVED_ASIDE = 1,
};

// Removes the temporary files that a process leaves behind when it ends in the middle of
// a write: the files directly in `folder` (relative to the working directory, "." for
// the working directory itself) whose names IsTempFileName accepts and that are of the
// kind `leftovers` says: regular files, or for Leftovers_MOVED_ASIDE anything but a
// folder (a symbolic link removed itself, never its target). Nothing else is touched:
// not a user's ".lumo-notes.tmp", not a directory, nothing in a folder below. A missing
// folder holds none.
// Requires: no WriteFileAtomic in the working directory runs meanwhile (its temporary
// file would go too); the caller holds the lock that makes it the directory's only user.
// Tries every such file; fails with the first that could not be listed or removed
// ("list the working directory: %s", "list %s: %s", "remove %s: %s").
[[nodiscard]] std::expected<void, Error> RemoveLeftoverTempFiles(
    std::string_view folder = ".", Leftovers leftovers = Leftovers_WRITTEN);

}  // namespace lumo::opsys
