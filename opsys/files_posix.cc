#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "opsys/files.h"
#include "opsys/files_internal.h"
#include "text/printable.h"
#include "text/sizes.h"

namespace lumo::opsys {
namespace {

Error systemError(std::string_view op, std::string_view fileName, int err) {
  return Errorf("%s %s: %s", op, text::Printable(fileName), std::generic_category().message(err));
}

// The failure of a step of a write: the system's text alone.
Error writeError(int err) {
  return Error{std::generic_category().message(err)};
}

// Closes the descriptor and removes the file of a write that failed.
void discard(int fd, const std::string& fileName) {
  if (fd >= 0) {
    ::close(fd);
  }
  ::unlink(fileName.c_str());
}

}  // namespace

unsigned long long internal::ProcessId() {
  return static_cast<unsigned long long>(::getpid());
}

std::expected<void, Error> internal::WriteNewFile(const std::string& fileName,
                                                  std::string_view text, bool& nameTaken) {
  int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFilePermissions);
  if (fd < 0) {
    nameTaken = errno == EEXIST;
    return std::unexpected(writeError(errno));
  }
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      int err = errno;
      discard(fd, fileName);
      return std::unexpected(writeError(err));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int err = errno;
    discard(fd, fileName);
    return std::unexpected(writeError(err));
  }
  if (::close(fd) != 0) {
    int err = errno;
    discard(-1, fileName);
    return std::unexpected(writeError(err));
  }
  return {};
}

std::expected<std::optional<std::string>, Error> ReadRegularFile(const std::string& fileName,
                                                                 std::uintmax_t limit) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      return std::nullopt;
    }
    return std::unexpected(systemError("open", fileName, errno));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(systemError("stat", fileName, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(Errorf("read %s: not a regular file", text::Printable(fileName)));
  }
  auto tooLarge = [&] {
    return Errorf("read %s: larger than %s", text::Printable(fileName),
                  text::SizeText(static_cast<std::size_t>(limit)));
  };
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > limit) {
    ::close(fd);
    return std::unexpected(tooLarge());
  }
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  // The file may grow while it is read: one byte past the limit shows it did.
  char buf[16384];
  while (text.size() <= limit) {
    std::uintmax_t want = std::min<std::uintmax_t>(sizeof buf, limit + 1 - text.size());
    ssize_t n = ::read(fd, buf, static_cast<size_t>(want));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      int err = errno;
      ::close(fd);
      return std::unexpected(systemError("read", fileName, err));
    }
    if (n == 0) {
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (text.size() > limit) {
    return std::unexpected(tooLarge());
  }
  return std::optional<std::string>(std::move(text));
}

std::expected<bool, Error> RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef __linux__
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EEXIST) {
    return false;
  }
  // A file system without the flag: the portable way below.
  if (errno != EINVAL && errno != ENOSYS) {
    return std::unexpected(systemError("rename", from, errno));
  }
#endif
  // A hard link is never made over an existing name; the old name goes once the new one
  // stands, so the file always has at least one of them.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) {
      return false;
    }
    return std::unexpected(systemError("rename", from, errno));
  }
  if (::unlink(from.c_str()) != 0) {
    int err = errno;
    ::unlink(to.c_str());
    return std::unexpected(systemError("rename", from, err));
  }
  return true;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle != noHandle) {
      ::close(static_cast<int>(handle));
    }
    handle = other.handle;
    other.handle = noHandle;
  }
  return *this;
}

FileLock::~FileLock() {
  if (handle != noHandle) {
    ::close(static_cast<int>(handle));
  }
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    if (handle != noHandle) {
      ::close(static_cast<int>(handle));
    }
    handle = other.handle;
    size = other.size;
    other.handle = noHandle;
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (handle != noHandle) {
    ::close(static_cast<int>(handle));
  }
}

std::expected<void, Error> AppendFile::Append(std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(static_cast<int>(handle), p, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(writeError(errno));
    }
    p += n;
    left -= static_cast<size_t>(n);
    size += static_cast<std::uintmax_t>(n);
  }
  return {};
}

std::expected<AppendFile, Error> OpenAppendFile(const std::string& fileName) {
  // O_NOFOLLOW refuses a symbolic link, which could lead out of the folder; O_NONBLOCK
  // keeps a FIFO under that name from holding the open. Neither changes anything for a
  // regular file.
  int fd =
      ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
             newFilePermissions);
  if (fd < 0) {
    return std::unexpected(writeError(errno));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(writeError(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(Error{"not a regular file"});
  }
  return AppendFile(fd, static_cast<std::uintmax_t>(st.st_size));
}

std::expected<void, Error> RenameReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return std::unexpected(writeError(errno));
  }
  return {};
}

// flock locks belong to the open file, whatever its access mode, so a second open of
// the same file, in this process or another, cannot take the lock while the first is
// held, and a file this process may only read is locked all the same.
std::expected<std::optional<FileLock>, Error> TryLockFile(const std::string& fileName) {
  // O_NOFOLLOW refuses a symbolic link even where O_CREAT would create its target;
  // O_NONBLOCK keeps a FIFO under that name from holding the open.
  constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | flags, newFilePermissions);
  int err = errno;
  if (fd < 0 && (err == EACCES || err == EROFS || err == EPERM)) {
    fd = ::open(fileName.c_str(), O_RDONLY | flags);
    if (fd < 0 && errno != ENOENT) {
      err = errno;
    }
  }
  if (fd < 0) {
    struct stat st;
    if (err == ELOOP && ::lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return std::unexpected(
          Errorf("open %s: a symbolic link, not a file", text::Printable(fileName)));
    }
    return std::unexpected(systemError("open", fileName, err));
  }
  FileLock lock(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    return std::unexpected(systemError("stat", fileName, errno));
  }
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(Errorf("open %s: not a regular file", text::Printable(fileName)));
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return std::nullopt;
    }
    if (errno != EINTR) {
      return std::unexpected(systemError("lock", fileName, errno));
    }
  }
  return std::optional<FileLock>(std::move(lock));
}

}  // namespace lumo::opsys
