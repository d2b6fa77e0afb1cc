// The champion data the program has at hand, shared by the console side and the
// background side: the newest champion map, handed out as a snapshot that never changes.
#pragma once

#include <memory>
#include <mutex>

#include "datadragon/models/championmap.h"

namespace lumo::champdata {

// Holds the newest champion map. The background setup replaces it; anyone may read it.
// A snapshot taken with Get stays valid and unchanged for as long as its holder keeps
// it, whatever replaces it later. Safe from any number of threads at once.
class ChampionData {
 public:
  ChampionData() = default;
  ChampionData(const ChampionData&) = delete;
  ChampionData& operator=(const ChampionData&) = delete;

  // The newest champion map, or nullptr while the program has none yet.
  std::shared_ptr<const datadragon::models::ChampionMap> Get() const;

  // Makes `championMap` the newest map.
  void Set(std::shared_ptr<const datadragon::models::ChampionMap> championMap);

 private:
  mutable std::mutex mutex;
  std::shared_ptr<const datadragon::models::ChampionMap> current;
};

}  // namespace lumo::champdata
