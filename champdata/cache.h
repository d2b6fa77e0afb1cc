// The champion lists kept on disk, so that the program has champion data without the
// network once it has downloaded it: one file per version, holding the exact bytes the
// static-data service sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datadragon/datadragon.h"
#include "errors/error.h"

namespace lumo::champdata {

// The cache's folder, relative to the data directory.
inline constexpr std::string_view cacheFolder = "static-data";

// How many versions the cache keeps: the one in use and the newest others.
inline constexpr std::size_t cachedVersions = 3;

// Orders two versions. A version with a dot-separated part that is not a number
// ("lolpatch_7.20") is older than any version of numbers alone ("0.1"). Two versions of
// the same kind are ordered by their parts, from the left: two parts of digits by their
// numeric value, any other two parts as byte strings, a part of digits before one that
// is not; a version that runs out of parts first is the older one.
// Returns a negative number when `a` is older than `b`, 0 when they are equal, and a
// positive number when `a` is newer.
[[nodiscard]] int CompareVersions(std::string_view a, std::string_view b);

// Whether `version` may name a cache file: 1 to 64 characters, each an ASCII letter, a
// digit, ".", "-" or "_", the first not ".". A version that the service names
// otherwise is never cached, so that no name from outside can lead out of the folder.
[[nodiscard]] bool IsCacheableVersion(std::string_view version);

// The cache in a folder. Each version's list is the file "champion-<version>.json"
// there; a version that IsCacheableVersion refuses has none, so Read gives
// std::nullopt and Remove does nothing for it. Holds nothing in memory: every call
// looks at the disk. Not for several threads at once: only the background setup uses it.
class ChampionCache {
 public:
  // `folder`, named relative to the working directory, is made when first written.
  // A list is read back up to `maxListBytes`, the size a download of it may have.
  explicit ChampionCache(std::string folder = std::string(cacheFolder),
                         std::uintmax_t maxListBytes = datadragon::Limits{}.championList.maxBody)
      : folder(std::move(folder)), maxListBytes(maxListBytes) {}

  // The versions that have a file in the folder, newest first (CompareVersions).
  // Other files are not counted. A missing folder holds none. Fails with
  // "unable to list %s: %s" when the folder cannot be listed.
  [[nodiscard]] std::expected<std::vector<std::string>, Error> Versions() const;

  // The bytes of the cached list of `version`, or std::nullopt when there is none.
  // Only a regular file is read, never past maxListBytes and never waiting (a
  // FIFO under the list's name is refused). Fails with the error of
  // opsys::ReadRegularFile, which names the file: "read %s: not a regular file",
  // "read %s: larger than 32 MiB", or the system's own text.
  [[nodiscard]] std::expected<std::optional<std::string>, Error> Read(
      const std::string& version) const;

  // Stores `bytes` as the list of `version`, atomically (a reader sees the old file or
  // the new one, never a part; the temporary file lies in the working directory, whose
  // volume must hold the folder), making the folder when it is missing (as the data
  // directory's folders are made: opsys::MakeFolders). Then deletes the lists of all
  // versions but `version`, the one in use, and the `cachedVersions` - 1 newest others.
  // Fails with "version %s cannot name a file" for a version that IsCacheableVersion
  // refuses, "unable to make %s: %s" (the folder, and opsys::MakeFolders's text) when
  // the folder cannot be made, "unable to write %s: %s" (the list's file and the system's own
  // text) when the file cannot be written, and the error of Versions or Remove when
  // pruning fails (the new list is then stored).
  [[nodiscard]] std::expected<void, Error> Write(const std::string& version,
                                                 std::string_view bytes) const;

  // Deletes the cached list of `version`; one that is not there is no error.
  // Fails with "unable to delete %s: %s".
  [[nodiscard]] std::expected<void, Error> Remove(const std::string& version) const;

  // The file of `version`'s list, relative to the working directory.
  [[nodiscard]] std::string FileName(std::string_view version) const;

 private:
  std::string folder;
  std::uintmax_t maxListBytes;
};

}  // namespace lumo::champdata
