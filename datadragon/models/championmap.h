// The champion map: the champions of one champion list, found by the number the client
// reports for a locked champion.
#pragma once

#include <expected>
#include <map>
#include <string>

#include "datadragon/models/champions.h"
#include "errors/error.h"

namespace lumo::datadragon::models {

// Champion key text (the champion's number in decimal) -> champion.
using ChampionMap = std::map<std::string, Champion>;

// Every champion of `list`, each built with BuildChampion and held under its `Key`; of
// two entries with the same key, the one later in Data's order stays. The entry's own
// name in Data plays no part. A list without data gives an empty map. Fails with the
// first error of BuildChampion, unchanged, and then gives no map.
[[nodiscard]] std::expected<ChampionMap, Error> BuildChampionMap(
    const ChampionListUnformatted& list);

}  // namespace lumo::datadragon::models
