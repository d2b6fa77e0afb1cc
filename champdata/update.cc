#include "champdata/update.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/printf.h>

#include "plog/plog.h"
#include "text/printable.h"

namespace lumo::champdata {
namespace {

using datadragon::models::ChampionMap;

constexpr const char* versionFailure = "unable to get most recent datadragon version: %s";
constexpr const char* championFailure = "unable to get champion map by key: %s";

// Whether a list must say it is the version it was asked for.
enum class Source { downloaded, cached };

// The champion map of a list's bytes, when the list reads well: a cached list only when
// it says it is the version its file is named after.
std::expected<ChampionMap, Error> readList(std::string_view bytes, std::string_view version,
                                           Source source) {
  auto list = datadragon::DecodeChampionMap(bytes);
  if (!list) {
    return std::unexpected(list.error());
  }
  if (source == Source::cached && list->Version != version) {
    return std::unexpected(
        Errorf("the list says it is version %s", text::Printable(list->Version)));
  }
  if (list->Champions.empty()) {
    return std::unexpected(
        Errorf("the champion list of version %s holds no champions", text::Printable(version)));
  }
  return std::move(list->Champions);
}

// The map of the cached list of `version` when there is one that reads well. A cached
// list that does not is deleted.
std::optional<ChampionMap> readCached(const ChampionCache& cache, const std::string& version) {
  auto bytes = cache.Read(version);
  if (bytes && !bytes->has_value()) {
    return std::nullopt;
  }
  std::expected<ChampionMap, Error> championMap =
      bytes ? readList(**bytes, version, Source::cached) : std::unexpected(bytes.error());
  if (championMap) {
    return std::move(*championMap);
  }
  plog::ErrorfWithBackup("deleting the cached champion list of version %s: %s\n",
                         text::Printable(version),
                         text::EscapeControls(championMap.error().message));
  if (auto removed = cache.Remove(version); !removed) {
    plog::ErrorfWithBackup("%s\n", text::EscapeControls(removed.error().message));
  }
  return std::nullopt;
}

// Messages from the steps below cut the values inside them (text::Printable); a whole
// message is only escaped (text::EscapeControls), never cut, so its reason stays whole.

// Where an update that failed stands: the format of its error and what went wrong.
struct Failure {
  const char* format;
  Error cause;
};

// Steps 1 and 2: the newest version's map, from the cache or downloaded and cached.
std::expected<ChampionMap, Failure> fromService(const datadragon::DataDragonClient& dataDragon,
                                                const ChampionCache& cache) {
  auto version = dataDragon.GetMostRecentVersion();
  if (!version) {
    return std::unexpected(Failure{versionFailure, version.error()});
  }
  if (std::optional<ChampionMap> cached = readCached(cache, *version)) {
    return std::move(*cached);
  }
  auto bytes = dataDragon.GetChampionListBytes(*version);
  if (!bytes) {
    return std::unexpected(Failure{championFailure, bytes.error()});
  }
  auto championMap = readList(*bytes, *version, Source::downloaded);
  if (!championMap) {
    return std::unexpected(Failure{championFailure, championMap.error()});
  }
  if (auto stored = cache.Write(*version, *bytes); !stored) {
    plog::ErrorfWithBackup("unable to cache the champion list of version %s: %s\n",
                           text::Printable(*version), text::EscapeControls(stored.error().message));
  }
  return std::move(*championMap);
}

std::shared_ptr<const ChampionMap> use(ChampionMap championMap, ChampionData& data,
                                       Notices& notices) {
  auto shared = std::make_shared<const ChampionMap>(std::move(championMap));
  data.Set(shared);
  notices.unavailableSaid = false;
  return shared;
}

}  // namespace

std::expected<std::shared_ptr<const ChampionMap>, Error> UpdateChampionData(
    const datadragon::DataDragonClient& dataDragon, const ChampionCache& cache, ChampionData& data,
    Notices& notices, std::ostream& out) {
  std::expected<ChampionMap, Failure> fresh = fromService(dataDragon, cache);
  if (fresh) {
    return use(std::move(*fresh), data, notices);
  }
  const Failure& failure = fresh.error();
  std::string cause = text::EscapeControls(failure.cause.message);

  auto versions = cache.Versions();
  if (!versions) {
    plog::ErrorfWithBackup("%s\n", text::EscapeControls(versions.error().message));
  }
  for (const std::string& version : versions ? *versions : std::vector<std::string>{}) {
    std::optional<ChampionMap> cached = readCached(cache, version);
    if (!cached) {
      continue;
    }
    plog::ErrorfWithBackup(std::string(failure.format) + "\n", cause);
    if (!notices.notUpdatedSaid) {
      out << fmt::sprintf(
          "Champion data could not be updated (%s). Using the champion list of version %s.\n",
          cause, text::Printable(version));
      out.flush();
      notices.notUpdatedSaid = true;
    }
    return use(std::move(*cached), data, notices);
  }

  if (!notices.unavailableSaid) {
    out << fmt::sprintf(
        "Champion data is unavailable (%s). Champion select is not handled until it can be "
        "downloaded.\n",
        cause);
    out.flush();
    notices.unavailableSaid = true;
  }
  return std::unexpected(Errorf(failure.format, cause));
}

std::optional<std::string> LoadNewestCached(const ChampionCache& cache, ChampionData& data) {
  auto versions = cache.Versions();
  if (!versions) {
    plog::ErrorfWithBackup("%s\n", text::EscapeControls(versions.error().message));
    return std::nullopt;
  }
  for (const std::string& version : *versions) {
    std::optional<ChampionMap> cached = readCached(cache, version);
    if (cached) {
      data.Set(std::make_shared<const ChampionMap>(std::move(*cached)));
      return version;
    }
  }
  return std::nullopt;
}

}  // namespace lumo::champdata
