#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>

#include "opsys/files.h"
#include "opsys/files_internal.h"
#include "opsys/utf16.h"
#include "text/printable.h"
#include "text/sizes.h"

namespace lumo::opsys {
namespace {

// Windows refuses (access denied) to rename a file over a name that is open, or
// that another rename is replacing at the same moment. So within this process a
// rename waits until no read of a file has it open and no other rename runs;
// reads wait only for a rename, never for each other.
std::shared_mutex& renameMutex() {
  static std::shared_mutex m;
  return m;
}

Error systemError(std::string_view op, std::string_view fileName, DWORD err) {
  return Errorf("%s %s: %s", op, text::Printable(fileName),
                std::system_category().message(static_cast<int>(err)));
}

// The failure of a step of a write: the system's text alone.
Error writeError(DWORD err) {
  return Error{std::system_category().message(static_cast<int>(err))};
}

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16");

// The UTF-16 form that the wide calls take. Callers only pass names they have checked
// to be valid UTF-8, so the conversion never fails for them.
std::wstring wide(std::string_view text) {
  std::expected<std::u16string, Error> converted = opsys::Utf8ToUtf16(text);
  return converted ? std::wstring(converted->begin(), converted->end()) : std::wstring();
}

// Closes the handle and removes the file of a write that failed.
void discard(HANDLE h, const std::wstring& fileName) {
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
  }
  DeleteFileW(fileName.c_str());
}

}  // namespace

unsigned long long internal::ProcessId() {
  return GetCurrentProcessId();
}

std::expected<void, Error> internal::WriteNewFile(const std::string& fileName,
                                                  std::string_view text, bool& nameTaken) {
  std::wstring wideName = wide(fileName);
  HANDLE h = CreateFileW(wideName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    nameTaken = err == ERROR_FILE_EXISTS;
    return std::unexpected(writeError(err));
  }
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr)) {
      DWORD err = GetLastError();
      discard(h, wideName);
      return std::unexpected(writeError(err));
    }
    p += written;
    left -= written;
  }
  if (!FlushFileBuffers(h)) {
    DWORD err = GetLastError();
    discard(h, wideName);
    return std::unexpected(writeError(err));
  }
  if (!CloseHandle(h)) {
    DWORD err = GetLastError();
    discard(INVALID_HANDLE_VALUE, wideName);
    return std::unexpected(writeError(err));
  }
  return {};
}

std::expected<std::optional<std::string>, Error> ReadRegularFile(const std::string& fileName,
                                                                 std::uintmax_t limit) {
  std::shared_lock<std::shared_mutex> lock(renameMutex());
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder open, so that it is refused as what it is.
  HANDLE h = CreateFileW(
      wide(fileName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
      return std::nullopt;
    }
    return std::unexpected(systemError("open", fileName, err));
  }
  auto fail = [&](Error error) {
    CloseHandle(h);
    return std::unexpected(std::move(error));
  };
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK) {
    return fail(Errorf("read %s: not a regular file", text::Printable(fileName)));
  }
  if (!GetFileInformationByHandle(h, &info)) {
    return fail(systemError("stat", fileName, GetLastError()));
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return fail(Errorf("read %s: not a regular file", text::Printable(fileName)));
  }
  auto tooLarge = [&] {
    return Errorf("read %s: larger than %s", text::Printable(fileName),
                  text::SizeText(static_cast<std::size_t>(limit)));
  };
  std::uintmax_t size = (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > limit) {
    return fail(tooLarge());
  }
  std::string text;
  text.reserve(static_cast<size_t>(size));
  // The file may grow while it is read: one byte past the limit shows it did.
  char buf[16384];
  while (text.size() <= limit) {
    DWORD want = static_cast<DWORD>(std::min<std::uintmax_t>(sizeof buf, limit + 1 - text.size()));
    DWORD n = 0;
    if (!ReadFile(h, buf, want, &n, nullptr)) {
      return fail(systemError("read", fileName, GetLastError()));
    }
    if (n == 0) {
      break;
    }
    text.append(buf, n);
  }
  CloseHandle(h);
  if (text.size() > limit) {
    return std::unexpected(tooLarge());
  }
  return std::optional<std::string>(std::move(text));
}

std::expected<bool, Error> RenameNoReplace(const std::string& from, const std::string& to) {
  BOOL moved = FALSE;
  DWORD err = 0;
  {
    std::unique_lock<std::shared_mutex> lock(renameMutex());
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    moved = MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH);
    err = moved ? 0 : GetLastError();
  }
  if (moved) {
    return true;
  }
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) {
    return false;
  }
  return std::unexpected(systemError("rename", from, err));
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle != noHandle) {
      CloseHandle(reinterpret_cast<HANDLE>(handle));
    }
    handle = other.handle;
    other.handle = noHandle;
  }
  return *this;
}

FileLock::~FileLock() {
  if (handle != noHandle) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
  }
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    if (handle != noHandle) {
      CloseHandle(reinterpret_cast<HANDLE>(handle));
    }
    handle = other.handle;
    size = other.size;
    other.handle = noHandle;
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (handle != noHandle) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
  }
}

std::expected<void, Error> AppendFile::Append(std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle), p, chunk, &written, nullptr)) {
      return std::unexpected(writeError(GetLastError()));
    }
    p += written;
    left -= written;
    size += written;
  }
  return {};
}

// A handle with only FILE_APPEND_DATA writes each block at the file's end.
std::expected<AppendFile, Error> OpenAppendFile(const std::string& fileName) {
  constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileW(wide(fileName).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, share, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return std::unexpected(writeError(GetLastError()));
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return std::unexpected(Error{"not a regular file"});
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) {
    DWORD err = GetLastError();
    CloseHandle(h);
    return std::unexpected(writeError(err));
  }
  return AppendFile(reinterpret_cast<std::intptr_t>(h), static_cast<std::uintmax_t>(size.QuadPart));
}

std::expected<void, Error> RenameReplacing(const std::string& from, const std::string& to) {
  std::unique_lock<std::shared_mutex> lock(renameMutex());
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(writeError(GetLastError()));
  }
  return {};
}

// The lock covers the file's first byte, whether or not the file has one; a second
// handle of the same file, in this process or another, cannot take it while it is held.
// LockFileEx takes a handle opened for reading alone, so a read-only file is locked too.
std::expected<std::optional<FileLock>, Error> TryLockFile(const std::string& fileName) {
  std::wstring name = wide(fileName);
  constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link itself, never its target.
  constexpr DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                         flags, nullptr);
  DWORD err = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (h == INVALID_HANDLE_VALUE && err == ERROR_ACCESS_DENIED) {
    h = CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
      err = GetLastError();
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    return std::unexpected(systemError("open", fileName, err));
  }
  FileLock lock(reinterpret_cast<std::intptr_t>(h));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    return std::unexpected(systemError("stat", fileName, GetLastError()));
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::unexpected(
        Errorf("open %s: a symbolic link, not a file", text::Printable(fileName)));
  }
  if (GetFileType(h) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::unexpected(Errorf("open %s: not a regular file", text::Printable(fileName)));
  }
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    DWORD lockErr = GetLastError();
    if (lockErr == ERROR_LOCK_VIOLATION || lockErr == ERROR_SHARING_VIOLATION) {
      return std::nullopt;
    }
    return std::unexpected(systemError("lock", fileName, lockErr));
  }
  return std::optional<FileLock>(std::move(lock));
}

}  // namespace lumo::opsys
