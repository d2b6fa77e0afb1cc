// Whole-file reads and atomic whole-file writes: the file operations whose safe form
// differs between platforms. File names are UTF-8 and relative to the working directory.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "errors/error.h"

namespace lumo::opsys {

// The name of the `n`-th temporary file of the process `pid`: ".lumo-<pid>-<n>.tmp", a
// name that never ends in ".json".
std::string TempFileName(unsigned long long pid, unsigned long long n);

// Permissions of new files where the platform has them: 0644, less the umask.
inline constexpr int newFilePermissions = 0644;

// Replaces the whole content of `fileName` with `text` atomically: writes a new
// temporary file in the working directory (".lumo-<process>-<n>.tmp", a name that does
// not end in ".json"; 0644 less the umask where there are permission bits), flushes it
// to the disk and renames it over `fileName`, which must lie on the same volume. On
// Windows, which refuses to rename over a file that is open, a rename waits for the
// reads of this process (ReadWholeFile) that have a file open. On failure the temporary
// file is removed, `fileName` is left as it was, and the error holds the failed
// operation and the system's own text.
[[nodiscard]] std::expected<void, Error> WriteFileAtomic(const std::string& fileName,
                                                         std::string_view text);

// The whole content of `fileName`: the text of one WriteFileAtomic, never a part.
// On failure the error holds the failed operation and the system's own text.
[[nodiscard]] std::expected<std::string, Error> ReadWholeFile(const std::string& fileName);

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

// Opens `fileName`, creating it empty when it is missing (its content is never read or
// written), and takes an exclusive lock on it without waiting. Gives the lock, or
// std::nullopt when another holder has it: another process, or another FileLock of this
// process on the same file. Fails, with the failed operation and the system's own text,
// when the file cannot be opened or locked for another reason.
[[nodiscard]] std::expected<std::optional<FileLock>, Error> TryLockFile(
    const std::string& fileName);

// Removes the temporary files that WriteFileAtomic leaves behind when its process ends
// in the middle of a write: the files of the working directory whose names start with
// ".lumo-" and end with ".tmp". Nothing else is touched, directories included.
// Requires: no WriteFileAtomic in the working directory runs meanwhile (its temporary
// file would go too); the caller holds the lock that makes it the directory's only user.
// Tries every such file; fails with the first that could not be listed or removed.
[[nodiscard]] std::expected<void, Error> RemoveLeftoverTempFiles();

}  // namespace lumo::opsys
