// Bringing the champion data up to date at each setup of the background side: from the
// cache when it holds the newest version, else from the static-data service, else from
// the newest cached list that still reads well. Static data never ends the program.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "champdata/cache.h"
#include "champdata/champdata.h"
#include "datadragon/datadragon.h"
#include "datadragon/models/championmap.h"
#include "errors/error.h"

namespace lumo::champdata {

// What the user has been told about champion data, so that each notice is said once.
// One for the whole run of the program, kept by the background supervision.
struct Notices {
  bool notUpdatedSaid = false;   // "could not be updated" was said in this run
  bool unavailableSaid = false;  // "unavailable" was said in the outage going on
};

// Makes `data` hold the champion map of the newest version the program can have, and
// returns it:
// 1. asks `dataDragon` for the newest version; when `cache` holds that version's list
//    and it reads well, uses it without a download;
// 2. else downloads that version's list; when it reads well, stores its exact bytes in
//    `cache` (a failure to store is logged) and uses it;
// 3. when a request fails or the downloaded list does not read well, logs the failure
//    and uses the newest cached list that reads well, saying once per run (tracked in
//    `notices`) on `out`: "Champion data could not be updated (%s). Using the champion
//    list of version %s.\n";
// 4. with no such list, fails with "unable to get most recent datadragon version: %s"
//    or "unable to get champion map by key: %s" (the failure of step 1, or of step 2),
//    and says once per outage on `out`: "Champion data is unavailable (%s). Champion
//    select is not handled until it can be downloaded.\n". Having a list again ends
//    the outage. `data` keeps what it held.
// A list reads well when it decodes, its champions build and it holds at least one
// champion; a cached list, moreover, only when its own "version" member is the version
// its file is named after. The version of a downloaded list is kept, with the two
// newest others (ChampionCache::Write). A cached list that cannot be read (a FIFO, a
// device or a folder under its name included) or does not read well is deleted
// (logged) and passed over. Texts from outside reach `out` and the log escaped and cut.
// Blocks for the requests (each within the client's time limits). Requires: the
// working directory is the data directory, and one call at a time.
[[nodiscard]] std::expected<std::shared_ptr<const datadragon::models::ChampionMap>, Error>
UpdateChampionData(const datadragon::DataDragonClient& dataDragon, const ChampionCache& cache,
                   ChampionData& data, Notices& notices, std::ostream& out);

// Makes `data` hold the map of the newest cached list that reads well, without asking
// the service, and returns its version; std::nullopt when no cached list reads well
// (`data` keeps what it held). A cached list that does not read well is deleted, as in
// UpdateChampionData. Requires: the working directory is the data directory.
std::optional<std::string> LoadNewestCached(const ChampionCache& cache, ChampionData& data);

}  // namespace lumo::champdata
