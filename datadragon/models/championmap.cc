#include "datadragon/models/championmap.h"

#include <utility>

namespace lumo::datadragon::models {

std::expected<ChampionMap, Error> BuildChampionMap(const ChampionListUnformatted& list) {
  ChampionMap champions;
  for (const auto& [member, value] : list.Data) {
    std::expected<Champion, Error> champion = BuildChampion(value);
    if (!champion) {
      return std::unexpected(champion.error());
    }
    std::string key = champion->Key;
    champions.insert_or_assign(std::move(key), std::move(*champion));
  }
  return champions;
}

}  // namespace lumo::datadragon::models
