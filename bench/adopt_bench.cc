// Adoption of entries saved under typed names, as at start and in each setup of the
// background side: a store of 5,000 entries (every champion's own entry and typed names
// that name no champion, so nothing moves and each run does the same work) looked
// through against the real champion list.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>

#include "champdata/adopt.h"
#include "datadragon/models/championmap.h"
#include "datadragon/models/champions.h"
#include "opsys/opsys.h"
#include "settingsdb/settingsdb.h"

namespace lumo::champdata {
namespace {

namespace fs = std::filesystem;

constexpr const char* championsFixture = "static-data/champion-en_US-15.2.1.json";
constexpr std::string_view entryText = R"({"GameEvents":{"evtCastSpell1":"[q]"}})";

std::string readFixture(const char* name) {
  std::ifstream in(fs::path(LUMO_FIXTURES_DIR) / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A data directory of its own under the system's temporary folder, the working
// directory (as the store's is) while it lasts, removed at the end.
class Store {
 public:
  explicit Store(const datadragon::models::ChampionMap& champions, int entries) {
    std::random_device seed;
    dir = fs::temp_directory_path() / ("lumo-adopt-bench-" + std::to_string(seed()));
    // A failure here leaves the store without its entries, which the benchmark checks.
    std::error_code failed;
    fs::create_directories(dir, failed);
    oldCwd = fs::current_path(failed);
    fs::current_path(dir, failed);
    settingsdb::SettingsDB store = Open();
    int made = 0;
    for (const auto& [key, champion] : champions) {
      if (made == entries) {
        break;
      }
      auto file = store.EntryFileName(champion.Name);
      if (file) {
        put(*file);
        ++made;
      }
    }
    // "Ahri 12": folds close to a champion's name, so the console would suggest one.
    for (int i = 0; made < entries; ++i) {
      const auto& champion = std::next(champions.begin(), i % champions.size())->second;
      put(champion.ID + " " + std::to_string(i) + ".json");
      ++made;
    }
  }
  ~Store() {
    std::error_code ignored;
    fs::current_path(oldCwd, ignored);
    fs::remove_all(dir, ignored);
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  settingsdb::SettingsDB Open() const {
    return settingsdb::SettingsDB(".", opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"));
  }

 private:
  void put(const std::string& file) const {
    std::ofstream(dir / file, std::ios::binary) << entryText;
  }

  fs::path dir;
  fs::path oldCwd;
};

void BM_AdoptTypedEntries(benchmark::State& state) {
  auto list = datadragon::models::ReadChampionList(readFixture(championsFixture));
  if (!list) {
    state.SkipWithError(list.error().message.c_str());
    return;
  }
  auto champions = datadragon::models::BuildChampionMap(*list);
  if (!champions) {
    state.SkipWithError(champions.error().message.c_str());
    return;
  }
  Store store(*champions, static_cast<int>(state.range(0)));
  settingsdb::SettingsDB settingsDB = store.Open();
  auto listed = settingsDB.ListKeyBindings();
  if (!listed || listed->size() != static_cast<std::size_t>(state.range(0))) {
    state.SkipWithError("the store does not list every entry");
    return;
  }
  for (auto _ : state) {
    std::ostringstream out;
    AdoptTypedEntries(settingsDB, *champions, out);
    if (!out.str().empty()) {
      state.SkipWithError("an entry was adopted: the runs would differ");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AdoptTypedEntries)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumo::champdata
