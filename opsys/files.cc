/*
 * Gives the platform-neutral file operations over std::filesystem, with names carried as UTF-8
 * through pathOf and textOf. An atomic write goes in two steps: WriteTempFile asks the platform's
 * WriteNewFile to create a fresh temporary name taken from a per-process counter, and
 * WriteFileAtomic then renames that file over the target, removing it when the rename fails. The
 * names TempFileName builds are exactly the ones IsTempFileName accepts, which is how
 * RemoveLeftoverTempFiles finds what an interrupted process left behind. Status, listing and
 * folder calls turn std::error_code into Error values instead of exceptions.
 */
#include "opsys/files.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/printf.h>

#include "opsys/files_internal.h"

namespace lumo::opsys {
namespace {

namespace fs = std::filesystem;

// Distinguishes the temporary files of the writes of one process.
std::atomic<unsigned long long> tempCounter{0};

// A path from UTF-8 text, on every platform.
fs::path pathOf(std::string_view text) {
  // Built from a u8string so the bytes are read as UTF-8; a plain std::string would be read in the
  // native narrow encoding, which on Windows is the code page.
  return fs::path(std::u8string(text.begin(), text.end()));
}

// A path as UTF-8 text with forward slashes, which never fails, whatever the name.
std::string textOf(const fs::path& path) {
  // The generic form turns Windows backslashes into forward slashes, and the UTF-8 bytes are
  // copied one for one into the std::string.
  std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// Block and character devices, FIFOs, sockets, unknown and none (the type a failed status call
// gives) all fall to FileType_OTHER.
FileType typeOf(const fs::file_status& status) {
  switch (status.type()) {
    case fs::file_type::not_found:
      return FileType_MISSING;
    case fs::file_type::regular:
      return FileType_REGULAR;
    case fs::file_type::directory:
      return FileType_FOLDER;
    case fs::file_type::symlink:
      return FileType_SYMLINK;
    default:
      return FileType_OTHER;
  }
}

// The type from a status call: a missing name is a type, any other failure an error.
std::expected<FileType, Error> typeOrError(const fs::file_status& status,
                                           const std::error_code& ec) {
  // An error code that comes with not_found is a missing name, not a failure, so it yields
  // FileType_MISSING; any other error code outranks the status.
  if (ec && status.type() != fs::file_type::not_found) {
    return std::unexpected(Error{ec.message()});
  }
  return typeOf(status);
}

// Reads a number as TempFileName writes it from the front of `rest`, which loses it.
bool skipNumber(std::string_view& rest) {
  // The largest unsigned long long in decimal; the static_assert ties the text to the platform's
  // type.
  constexpr std::string_view largest = "18446744073709551615";
  static_assert(~0ull == 18446744073709551615ull);
  std::size_t n = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
    ++n;
  }
  std::string_view digits = rest.substr(0, n);
  rest.remove_prefix(n);
  // "0" alone passes but "01" is refused, so every accepted number is one TempFileName could
  // print.
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) {
    return false;
  }
  // Equal-length digit strings order like their values, so "18446744073709551616" compares above
  // `largest` and is refused.
  return digits.size() < largest.size() || (digits.size() == largest.size() && digits <= largest);
}

// Consumes `prefix` from the front of `rest` when it is there; otherwise leaves `rest` as it was.
bool skip(std::string_view& rest, std::string_view prefix) {
  if (!rest.starts_with(prefix)) {
    return false;
  }
  rest.remove_prefix(prefix.size());
  return true;
}

}  // namespace

std::string TempFileName(unsigned long long pid, unsigned long long n) {
  // fmt's printf formats by the argument's own type, so %u prints the whole unsigned long long;
  // pid 42 and n 7 give ".lumo-42-7.tmp".
  return fmt::sprintf(".lumo-%u-%u.tmp", pid, n);
}

bool IsTempFileName(std::string_view fileName) {
  std::string_view rest = fileName;
  // The chain stops at the first part that fails, and rest.empty() refuses any tail such as
  // ".lumo-1-2.tmp.bak".
  return skip(rest, ".lumo-") && skipNumber(rest) && skip(rest, "-") && skipNumber(rest) &&
         skip(rest, ".tmp") && rest.empty();
}

std::string NewTempFileName() {
  // fetch_add gives each call its own n from 0 upward, even across threads; the process id keeps
  // processes apart.
  return TempFileName(internal::ProcessId(), tempCounter.fetch_add(1));
}

std::expected<std::string, Error> WriteTempFile(std::string_view text) {
  // A name left behind by an earlier process with the same id is skipped.
  for (int attempt = 0;; ++attempt) {
    std::string tempName = NewTempFileName();
    bool nameTaken = false;
    std::expected<void, Error> written = internal::WriteNewFile(tempName, text, nameTaken);
    if (written) {
      return tempName;
    }
    // Only a taken name is retried, with the next counter value, for 101 tries in all (attempt 0
    // through 100); any other failure ends at once.
    if (!nameTaken || attempt >= 100) {
      return std::unexpected(written.error());
    }
  }
}

std::expected<void, Error> WriteFileAtomic(const std::string& fileName, std::string_view text) {
  std::expected<std::string, Error> tempName = WriteTempFile(text);
  if (!tempName) {
    return std::unexpected(tempName.error());
  }
  // A failure to remove the temporary file is dropped, so the caller sees the rename's own error.
  if (std::expected<void, Error> renamed = RenameReplacing(*tempName, fileName); !renamed) {
    (void)RemoveFile(*tempName);
    return renamed;
  }
  return {};
}

std::expected<FileType, Error> TypeOf(const std::string& fileName) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(pathOf(fileName), ec);
  return typeOrError(status, ec);
}

std::expected<FileType, Error> TargetTypeOf(const std::string& fileName) {
  std::error_code ec;
  fs::file_status status = fs::status(pathOf(fileName), ec);
  return typeOrError(status, ec);
}

std::expected<std::optional<std::vector<FolderEntry>>, Error> ListFolder(std::string_view folder) {
  std::vector<FolderEntry> entries;
  std::error_code ec;
  fs::directory_iterator it(pathOf(folder), ec);
  // Only a missing folder is std::nullopt; any other failure to open it skips the loop and fails
  // below.
  if (ec == std::errc::no_such_file_or_directory) {
    return std::nullopt;
  }
  // An error while stepping ends the loop and fails the whole listing instead of giving part of
  // it.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    FolderEntry entry{.name = textOf(it->path().filename())};
    // A type that cannot be told is FileType_OTHER: listed, never taken for a file.
    std::error_code typeError;
    entry.type = typeOf(it->symlink_status(typeError));
    entry.target = entry.type;
    // Only a link is looked at a second time, through status, which follows it; other entries lead
    // to themselves.
    if (entry.type == FileType_SYMLINK) {
      entry.target = typeOf(it->status(typeError));
    }
    entries.push_back(std::move(entry));
  }
  if (ec) {
    return std::unexpected(Error{ec.message()});
  }
  return std::optional<std::vector<FolderEntry>>(std::move(entries));
}

std::expected<void, Error> MakeFolders(std::string_view folder) {
  fs::path dir = pathOf(folder);
  // Walks down from the root one component at a time: "a/b/c" tries "a", then "a/b", then "a/b/c";
  // for a relative folder the root is empty.
  fs::path at = dir.root_path();
  for (const fs::path& part : dir.relative_path()) {
    at /= part;
    std::error_code ec;
    // create_directory is false without an error when nothing was made, as for a folder that
    // exists, so only a folder made here has its permissions changed.
    if (!fs::create_directory(at, ec)) {
      if (ec) {
        return std::unexpected(Errorf("mkdir %s: %s", textOf(at), ec.message()));
      }
      continue;
    }
    // What the umask allows, and never writable by group or others.
    fs::permissions(at, ~fs::perms(newFolderPermissions) & fs::perms::all, fs::perm_options::remove,
                    ec);
    // ~0755 & 0777 is 0022, so the permissions call only removes group and other write: a folder
    // made 0775 under umask 0002 ends 0755.
    if (ec) {
      return std::unexpected(Errorf("chmod %s: %s", textOf(at), ec.message()));
    }
  }
  return {};
}

std::expected<void, Error> RemoveFile(const std::string& fileName) {
  std::error_code ec;
  // fs::remove gives false without an error when nothing has the name, so only ec is checked; a
  // folder that is not empty is an error.
  fs::remove(pathOf(fileName), ec);
  if (ec) {
    return std::unexpected(Error{ec.message()});
  }
  return {};
}

std::expected<void, Error> SetWorkingDirectory(std::string_view folder) {
  std::error_code ec;
  // Every later relative name in every thread resolves against the new folder, the temporary files
  // of WriteTempFile included.
  fs::current_path(pathOf(folder), ec);
  if (ec) {
    return std::unexpected(Error{ec.message()});
  }
  return {};
}

std::expected<void, Error> RemoveLeftoverTempFiles(std::string_view folder, Leftovers leftovers) {
  std::expected<std::optional<std::vector<FolderEntry>>, Error> entries = ListFolder(folder);
  if (!entries) {
    // The working directory is named in words rather than as ".".
    if (folder == ".") {
      return std::unexpected(Errorf("list the working directory: %s", entries.error().message));
    }
    return std::unexpected(Errorf("list %s: %s", std::string(folder), entries.error().message));
  }
  std::optional<Error> firstFailure;
  // A missing folder lists as empty, so it has nothing to remove and succeeds.
  for (const FolderEntry& entry : entries->value_or(std::vector<FolderEntry>())) {
    // The entry's own type is judged, so a symbolic link counts as a link, never by its target; a
    // folder is never taken.
    bool ofTheKind = entry.type == FileType_REGULAR ||
                     (leftovers == Leftovers_MOVED_ASIDE && entry.type != FileType_FOLDER);
    if (!IsTempFileName(entry.name) || !ofTheKind) {
      continue;
    }
    // Names are joined with "/" except under ".", so both the message and the removal use "x.tmp"
    // rather than "./x.tmp".
    std::string shown = folder == "." ? entry.name : fmt::sprintf("%s/%s", folder, entry.name);
    std::expected<void, Error> removed = RemoveFile(shown);
    // Removal goes on after a failure; only the first failure is kept for the result.
    if (!removed && !firstFailure) {
      firstFailure = Errorf("remove %s: %s", shown, removed.error().message);
    }
  }
  if (firstFailure) {
    return std::unexpected(*firstFailure);
  }
  return {};
}

}  // namespace lumo::opsys
