#include "datadragon/models/champions.h"

namespace lumo::datadragon::models {

std::expected<Champion, Error> BuildChampion(const json::Value&) {
  return std::unexpected(Error{"Unable to format champion into champion object"});
}

std::expected<ChampionListUnformatted, Error> ReadChampionList(std::string_view) {
  return std::unexpected(Error{"json: not built yet"});
}

}  // namespace lumo::datadragon::models
