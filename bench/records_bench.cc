// Reading and writing the records on real documents: a session answer, the client's
// input settings, and the whole champion list with a champion built from every entry.
#include <string>

#include <benchmark/benchmark.h>

#include "datadragon/models/champions.h"
#include "game/game.h"
#include "json/json.h"
#include "keybindings/keybindings.h"
#include "testutil/fixtures.h"

namespace {

using lumo::testutil::ReadFixture;

void BM_ReadSession(benchmark::State& state) {
  const std::string body = ReadFixture("client/session-in-progress.json");
  for (auto _ : state) {
    auto g = lumo::game::ReadGame(body);
    if (!g) {
      state.SkipWithError(g.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(g->GetPhase());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadSession);

void BM_ReadAndWriteInputSettings(benchmark::State& state) {
  const std::string body = ReadFixture("client/input-settings.json");
  for (auto _ : state) {
    auto k = lumo::keybindings::ReadKeyBindings(body, lumo::json::Extent_FIRST_VALUE);
    if (!k) {
      state.SkipWithError(k.error().message.c_str());
      break;
    }
    auto text = lumo::keybindings::WriteKeyBindings(*k);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadAndWriteInputSettings);

void BM_ReadChampionListAndBuildChampions(benchmark::State& state) {
  const std::string body = ReadFixture("static-data/champion-en_US-15.2.1.json");
  for (auto _ : state) {
    auto list = lumo::datadragon::models::ReadChampionList(body);
    if (!list) {
      state.SkipWithError(list.error().message.c_str());
      break;
    }
    for (const auto& [name, entry] : list->Data) {
      auto c = lumo::datadragon::models::BuildChampion(entry);
      benchmark::DoNotOptimize(c);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadChampionListAndBuildChampions)->Unit(benchmark::kMillisecond);

void BM_BuildChampions(benchmark::State& state) {
  auto list = lumo::datadragon::models::ReadChampionList(
      ReadFixture("static-data/champion-en_US-15.2.1.json"));
  if (!list) {
    state.SkipWithError(list.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    for (const auto& [name, entry] : list->Data) {
      auto c = lumo::datadragon::models::BuildChampion(entry);
      benchmark::DoNotOptimize(c);
    }
  }
}
BENCHMARK(BM_BuildChampions)->Unit(benchmark::kMicrosecond);

}  // namespace
