#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <system_error>

#include "opsys/files.h"
#include "text/printable.h"

namespace lumo::opsys {
namespace {

// Distinguishes the temporary files of the writes of one process.
std::atomic<uint64_t> tempCounter{0};

Error systemError(std::string_view op, std::string_view fileName, int err) {
  return Errorf("%s %s: %s", op, text::Printable(fileName), std::generic_category().message(err));
}

// Closes the descriptor and removes the temporary file of a write that failed.
void discard(int fd, const std::string& tempName) {
  if (fd >= 0) {
    ::close(fd);
  }
  ::unlink(tempName.c_str());
}

}  // namespace

std::expected<void, Error> WriteFileAtomic(const std::string& fileName, std::string_view text) {
  std::string tempName;
  int fd = -1;
  // A name left behind by an earlier process with the same id is skipped.
  for (int attempt = 0; fd < 0; ++attempt) {
    tempName = TempFileName(static_cast<unsigned long long>(::getpid()), tempCounter.fetch_add(1));
    fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFilePermissions);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) {
      return std::unexpected(systemError("open", tempName, errno));
    }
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
      discard(fd, tempName);
      return std::unexpected(systemError("write", tempName, err));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int err = errno;
    discard(fd, tempName);
    return std::unexpected(systemError("sync", tempName, err));
  }
  if (::close(fd) != 0) {
    int err = errno;
    discard(-1, tempName);
    return std::unexpected(systemError("close", tempName, err));
  }
  if (::rename(tempName.c_str(), fileName.c_str()) != 0) {
    int err = errno;
    discard(-1, tempName);
    return std::unexpected(Errorf("rename %s %s: %s", tempName, text::Printable(fileName),
                                  std::generic_category().message(err)));
  }
  return {};
}

std::expected<std::string, Error> ReadWholeFile(const std::string& fileName) {
  int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(systemError("open", fileName, errno));
  }
  std::string text;
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    text.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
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
  return text;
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

// flock locks belong to the open file, so a second open of the same file, in this
// process or another, cannot take the lock while the first is held.
std::expected<std::optional<FileLock>, Error> TryLockFile(const std::string& fileName) {
  int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, newFilePermissions);
  if (fd < 0) {
    return std::unexpected(systemError("open", fileName, errno));
  }
  FileLock lock(fd);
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
