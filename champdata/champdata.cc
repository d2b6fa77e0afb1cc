/*
 * Get and Set lock one mutex, so a reader copies the whole pointer while Set swaps in a new map.
 */
#include "champdata/champdata.h"

#include <utility>

namespace lumo::champdata {

std::shared_ptr<const datadragon::models::ChampionMap> ChampionData::Get() const {
  std::lock_guard<std::mutex> lock(mutex);
  return current;
}

void ChampionData::Set(std::shared_ptr<const datadragon::models::ChampionMap> championMap) {
  std::lock_guard<std::mutex> lock(mutex);
  // A replaced map stays alive for as long as any snapshot from Get still holds it.
  current = std::move(championMap);
}

}  // namespace lumo::champdata
