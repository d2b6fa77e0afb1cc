// The champion map: the champions of one champion list, found by the number the client
// reports for a locked champion.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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

// What the program keeps of a champion list: its three labels and its champion map.
struct ChampionList {
  std::string Type;
  std::string Format;
  std::string Version;
  ChampionMap Champions;

  bool operator==(const ChampionList&) const = default;
};

// The labels of `list` and BuildChampionMap of it; fails as BuildChampionMap does.
[[nodiscard]] std::expected<ChampionList, Error> BuildChampionList(
    const ChampionListUnformatted& list);

// The champion list of an answer's `body` read straight into champions: exactly what
// ReadChampionList and then BuildChampionList give (the same champions under the same
// keys, entries of Data taken in the order of their names, the last of a name met
// twice), and the same errors with the same texts, without holding each entry as a
// generic value first.
[[nodiscard]] std::expected<ChampionList, Error> ReadChampionMap(std::string_view body);

// ReadChampionMap's quick way: the usual document read from simdjson's tree. Gives
// std::nullopt for anything it cannot read exactly as the two steps do (a document the
// tree refuses, a label or "data" of another type, a member name that only matches a
// key ignoring letter case, a number that may be -0, ...); the two steps then read it.
[[nodiscard]] std::optional<ChampionList> ReadChampionListFromTree(std::string_view body);

}  // namespace lumo::datadragon::models
