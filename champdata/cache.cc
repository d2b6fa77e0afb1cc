/*
 * Keeps champion lists as "champion-<version>.json" files in one folder. Every version is checked
 * by IsCacheableVersion before it becomes part of a file name. Versions lists the cached versions
 * newest first using CompareVersions. Write stores a list atomically and then removes older files,
 * so only the newest cachedVersions-1 others stay beside the one just written.
 */
#include "champdata/cache.h"

#include <algorithm>

#include "opsys/files.h"

namespace lumo::champdata {
namespace {

constexpr std::string_view filePrefix = "champion-";
constexpr std::string_view fileSuffix = ".json";

// An empty part is not digits, so "15..2" is not numeric.
bool isDigits(std::string_view part) {
  return !part.empty() &&
         std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Compares two parts of digits by value, without a limit on their length.
int compareNumbers(std::string_view a, std::string_view b) {
  // Leading zeros are dropped so that "007" equals "7", and an all-zero part becomes empty. After
  // that the longer part is the larger, so "10" is above "9".
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) {
    return a.size() < b.size() ? -1 : 1;
  }
  return a.compare(b);
}

// The next dot-separated part of `rest`, which loses it and its dot.
std::string_view nextPart(std::string_view& rest) {
  // With no dot the whole rest is the part and rest becomes empty: "15.2.1" gives "15" and leaves
  // "2.1".
  size_t dot = rest.find('.');
  std::string_view part = rest.substr(0, dot);
  rest.remove_prefix(dot == std::string_view::npos ? rest.size() : dot + 1);
  return part;
}

// Whether every dot-separated part of `version` is a number.
bool isNumeric(std::string_view version) {
  std::string_view rest = version;
  // A do-while checks an empty version once, and it fails on its empty part.
  do {
    if (!isDigits(nextPart(rest))) {
      return false;
    }
  } while (!rest.empty());
  return true;
}

}  // namespace

// A numeric version ranks above any non-numeric one. Otherwise parts are compared in turn: numbers
// by value, a number before a word, and words by their bytes. If every shared part is equal, the
// longer version is greater: "15.10.1" is above "15.9.1", and "15.2" is below "15.2.1".
int CompareVersions(std::string_view a, std::string_view b) {
  bool aNumeric = isNumeric(a);
  if (aNumeric != isNumeric(b)) {
    return aNumeric ? 1 : -1;
  }
  while (!a.empty() && !b.empty()) {
    std::string_view x = nextPart(a);
    std::string_view y = nextPart(b);
    bool xDigits = isDigits(x);
    bool yDigits = isDigits(y);
    int order = 0;
    if (xDigits && yDigits) {
      order = compareNumbers(x, y);
    } else if (xDigits != yDigits) {
      order = xDigits ? -1 : 1;
    } else {
      order = x.compare(y);
    }
    if (order != 0) {
      return order < 0 ? -1 : 1;
    }
  }
  // Both versions ran out at the same part, so they are equal.
  if (a.empty() == b.empty()) {
    return 0;
  }
  return a.empty() ? -1 : 1;
}

// Allows 1 to 64 letters, digits, '.', '-' or '_', not starting with a dot. So a version holds no
// path separator and cannot be "." or "..".
bool IsCacheableVersion(std::string_view version) {
  if (version.empty() || version.size() > 64 || version.front() == '.') {
    return false;
  }
  return std::all_of(version.begin(), version.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
}

std::string ChampionCache::FileName(std::string_view version) const {
  return folder + "/" + std::string(filePrefix) + std::string(version) + std::string(fileSuffix);
}

// A missing folder (nullopt) gives an empty list. Only names whose version passes
// IsCacheableVersion and whose target is a regular file count, and they are sorted newest first.
std::expected<std::vector<std::string>, Error> ChampionCache::Versions() const {
  std::expected<std::optional<std::vector<opsys::FolderEntry>>, Error> entries =
      opsys::ListFolder(folder);
  if (!entries) {
    return std::unexpected(Errorf("unable to list %s: %s", folder, entries.error().message));
  }
  std::vector<std::string> versions;
  for (const opsys::FolderEntry& entry : entries->value_or(std::vector<opsys::FolderEntry>())) {
    const std::string& name = entry.name;
    if (!name.starts_with(filePrefix) || !name.ends_with(fileSuffix)) {
      continue;
    }
    // The prefix ends in '-' and the suffix starts with '.', so a matching name is at least 14
    // characters and this never underflows; "champion-15.2.1.json" gives "15.2.1".
    std::string version =
        name.substr(filePrefix.size(), name.size() - filePrefix.size() - fileSuffix.size());
    if (IsCacheableVersion(version) && entry.target == opsys::FileType_REGULAR) {
      versions.push_back(std::move(version));
    }
  }
  std::sort(versions.begin(), versions.end(),
            [](const std::string& a, const std::string& b) { return CompareVersions(a, b) > 0; });
  return versions;
}

std::expected<std::optional<std::string>, Error> ChampionCache::Read(
    const std::string& version) const {
  // A version that cannot name a file reads as absent, not as an error.
  if (!IsCacheableVersion(version)) {
    return std::nullopt;
  }
  std::expected<std::optional<std::string>, Error> bytes =
      opsys::ReadRegularFile(FileName(version), maxListBytes);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  return std::move(*bytes);
}

std::expected<void, Error> ChampionCache::Write(const std::string& version,
                                                std::string_view bytes) const {
  if (!IsCacheableVersion(version)) {
    return std::unexpected(Errorf("version %s cannot name a file", version));
  }
  if (std::expected<void, Error> made = opsys::MakeFolders(folder); !made) {
    return std::unexpected(Errorf("unable to make %s: %s", folder, made.error().message));
  }
  std::string fileName = FileName(version);
  if (auto written = opsys::WriteFileAtomic(fileName, bytes); !written) {
    return std::unexpected(Errorf("unable to write %s: %s", fileName, written.error().message));
  }
  // Listed after the write, so the new version is among them.
  std::expected<std::vector<std::string>, Error> versions = Versions();
  if (!versions) {
    return std::unexpected(versions.error());
  }
  // The version just written is the one in use: kept whatever its place.
  size_t othersKept = 0;
  for (const std::string& other : *versions) {
    // If cachedVersions were 3 and the list were [16.1, 15.3, 15.2, 15.1], writing 15.1 would skip
    // 15.1, keep 16.1 and 15.3, and remove 15.2.
    if (other == version || othersKept++ < cachedVersions - 1) {
      continue;
    }
    // The first failed removal ends the pruning with its error, even though the new file is
    // already written.
    if (auto removed = Remove(other); !removed) {
      return std::unexpected(removed.error());
    }
  }
  return {};
}

std::expected<void, Error> ChampionCache::Remove(const std::string& version) const {
  // Such a version never names a file, so there is nothing to remove and this counts as success.
  if (!IsCacheableVersion(version)) {
    return {};
  }
  std::string fileName = FileName(version);
  if (std::expected<void, Error> removed = opsys::RemoveFile(fileName); !removed) {
    return std::unexpected(Errorf("unable to delete %s: %s", fileName, removed.error().message));
  }
  return {};
}

}  // namespace lumo::champdata
