// Reads arbitrary bytes as a champion list straight into champions and by the two steps
// (the list of generic values, then a champion from each entry), and traps unless both
// give the same champions under the same keys, real fields of the same sign included,
// or the same error text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "datadragon/models/championmap.h"
#include "datadragon/models/champions.h"

namespace {

using lumo::datadragon::models::ChampionStats;

bool sameSigns(const ChampionStats& a, const ChampionStats& b) {
  return std::signbit(a.Armorperlevel) == std::signbit(b.Armorperlevel) &&
         std::signbit(a.Spellblockperlevel) == std::signbit(b.Spellblockperlevel) &&
         std::signbit(a.Attackspeedperlevel) == std::signbit(b.Attackspeedperlevel) &&
         std::signbit(a.Attackspeed) == std::signbit(b.Attackspeed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace models = lumo::datadragon::models;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto straight = models::ReadChampionMap(body);
  auto list = models::ReadChampionList(body);
  if (!list) {
    if (straight || straight.error().message != list.error().message) {
      __builtin_trap();
    }
    return 0;
  }
  auto built = models::BuildChampionList(*list);
  if (!built || !straight || !(*straight == *built)) {
    __builtin_trap();
  }
  for (const auto& [key, champion] : built->Champions) {
    if (!sameSigns(straight->Champions.at(key).Stats, champion.Stats)) {
      __builtin_trap();
    }
  }
  return 0;
}
