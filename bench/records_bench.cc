// Reading and writing the records on real documents: a session answer, the client's
// input settings, and the whole champion list with a champion built from every entry.
//
// Each record read stands beside the parser's own work on the same bytes: simdjson's
// DOM parse of the document and a walk of every value in it (BM_ParseAndWalk/...).
// After the run a line per record read gives its time as a multiple of that work, for
// each repetition; a record read should stay within three times it.
#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "datadragon/datadragon.h"
#include "datadragon/models/championmap.h"
#include "datadragon/models/champions.h"
#include "game/game.h"
#include "json/json.h"
#include "keybindings/keybindings.h"
#include "testutil/fixtures.h"

namespace {

using lumo::testutil::ReadFixture;

constexpr const char* sessionFixture = "client/session-in-progress.json";
constexpr const char* settingsFixture = "client/input-settings.json";
constexpr const char* championsFixture = "static-data/champion-en_US-15.2.1.json";

// Touches every value of `e` as a record read would: each string and key, each number.
uint64_t walk(simdjson::dom::element e) {
  switch (e.type()) {
    case simdjson::dom::element_type::ARRAY: {
      uint64_t sum = 1;
      for (simdjson::dom::element child : e.get_array()) {
        sum += walk(child);
      }
      return sum;
    }
    case simdjson::dom::element_type::OBJECT: {
      uint64_t sum = 1;
      for (simdjson::dom::key_value_pair field : e.get_object()) {
        sum += field.key.size() + walk(field.value);
      }
      return sum;
    }
    case simdjson::dom::element_type::STRING:
      return std::string_view(e.get_string()).size();
    case simdjson::dom::element_type::INT64:
      return static_cast<uint64_t>(int64_t(e.get_int64()));
    case simdjson::dom::element_type::UINT64:
      return uint64_t(e.get_uint64());
    case simdjson::dom::element_type::DOUBLE:
      return static_cast<uint64_t>(double(e.get_double()) * 8);
    case simdjson::dom::element_type::BOOL:
      return bool(e.get_bool()) ? 1 : 0;
    case simdjson::dom::element_type::NULL_VALUE:
      return 0;
  }
  return 0;
}

void BM_ParseAndWalk(benchmark::State& state, const char* fixture) {
  const std::string body = ReadFixture(fixture);
  const simdjson::padded_string padded(body);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (auto e = parser.parse(padded).get(root)) {
      state.SkipWithError(simdjson::error_message(e));
      break;
    }
    benchmark::DoNotOptimize(walk(root));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK_CAPTURE(BM_ParseAndWalk, Session, sessionFixture)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseAndWalk, InputSettings, settingsFixture)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseAndWalk, ChampionList, championsFixture)->Unit(benchmark::kMicrosecond);

// Reads the fixture with `read` (the bytes to a std::expected) once an iteration; a read
// that fails ends the benchmark with its error.
template <typename Read>
void readEachIteration(benchmark::State& state, const char* fixture, Read read) {
  const std::string body = ReadFixture(fixture);
  for (auto _ : state) {
    auto result = read(body);
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(*result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_ReadSession(benchmark::State& state) {
  readEachIteration(state, sessionFixture,
                    [](const std::string& body) { return lumo::game::ReadGame(body); });
}
BENCHMARK(BM_ReadSession)->Unit(benchmark::kMicrosecond);

void BM_ReadAndWriteInputSettings(benchmark::State& state) {
  readEachIteration(state, settingsFixture,
                    [](const std::string& body) -> std::expected<std::string, lumo::Error> {
                      auto k =
                          lumo::keybindings::ReadKeyBindings(body, lumo::json::Extent_FIRST_VALUE);
                      if (!k) {
                        return std::unexpected(k.error());
                      }
                      return lumo::keybindings::WriteKeyBindings(*k);
                    });
}
BENCHMARK(BM_ReadAndWriteInputSettings)->Unit(benchmark::kMicrosecond);

// The input settings read alone, as the client's answer is read before a save.
void BM_ReadInputSettings(benchmark::State& state) {
  readEachIteration(state, settingsFixture, [](const std::string& body) {
    return lumo::keybindings::ReadKeyBindings(body, lumo::json::Extent_FIRST_VALUE);
  });
}
BENCHMARK(BM_ReadInputSettings)->Unit(benchmark::kMicrosecond);

// What the program does with a champion list: read it straight into champions.
void BM_ReadChampionListAndBuildChampions(benchmark::State& state) {
  readEachIteration(state, championsFixture, [](const std::string& body) {
    return lumo::datadragon::models::ReadChampionMap(body);
  });
}
BENCHMARK(BM_ReadChampionListAndBuildChampions)->Unit(benchmark::kMicrosecond);

// What the background does with a downloaded list: decode it into its champion map.
void BM_ReadChampionListAndBuildChampionMap(benchmark::State& state) {
  readEachIteration(state, championsFixture, [](const std::string& body) {
    return lumo::datadragon::DecodeChampionMap(body);
  });
}
BENCHMARK(BM_ReadChampionListAndBuildChampionMap)->Unit(benchmark::kMicrosecond);

// The two steps the list was read by before it was read straight into champions (and
// still is when the quick way declines): the list of generic values, then a champion
// from each entry, or the champion map.
void BM_TwoSteps_ReadChampionListAndBuildChampions(benchmark::State& state) {
  readEachIteration(state, championsFixture, [](const std::string& body) {
    auto list = lumo::datadragon::models::ReadChampionList(body);
    if (list) {
      for (const auto& [name, entry] : list->Data) {
        auto c = lumo::datadragon::models::BuildChampion(entry);
        benchmark::DoNotOptimize(c);
      }
    }
    return list;
  });
}
BENCHMARK(BM_TwoSteps_ReadChampionListAndBuildChampions)->Unit(benchmark::kMicrosecond);

void BM_TwoSteps_ReadChampionListAndBuildChampionMap(benchmark::State& state) {
  readEachIteration(state, championsFixture, [](const std::string& body) {
    auto list = lumo::datadragon::models::ReadChampionList(body);
    return list ? lumo::datadragon::models::BuildChampionMap(*list) : std::unexpected(list.error());
  });
}
BENCHMARK(BM_TwoSteps_ReadChampionListAndBuildChampionMap)->Unit(benchmark::kMicrosecond);

void BM_BuildChampions(benchmark::State& state) {
  auto list = lumo::datadragon::models::ReadChampionList(ReadFixture(championsFixture));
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

// Each record read and the parser's work on its document.
constexpr std::pair<const char*, const char*> pairs[] = {
    {"BM_ReadSession", "BM_ParseAndWalk/Session"},
    {"BM_ReadAndWriteInputSettings", "BM_ParseAndWalk/InputSettings"},
    {"BM_ReadInputSettings", "BM_ParseAndWalk/InputSettings"},
    {"BM_ReadChampionListAndBuildChampions", "BM_ParseAndWalk/ChampionList"},
    {"BM_ReadChampionListAndBuildChampionMap", "BM_ParseAndWalk/ChampionList"},
    {"BM_TwoSteps_ReadChampionListAndBuildChampions", "BM_ParseAndWalk/ChampionList"},
    {"BM_TwoSteps_ReadChampionListAndBuildChampionMap", "BM_ParseAndWalk/ChampionList"},
};

// The console's report, followed by the ratio of each record read to the parser's
// work once both have run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        seconds[run.run_name.str()].push_back(run.cpu_accumulated_time /
                                              static_cast<double>(run.iterations));
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [read, parse] : pairs) {
      auto r = seconds.find(read);
      auto p = seconds.find(parse);
      if (r == seconds.end() || p == seconds.end()) {
        continue;
      }
      double parseMean = 0;
      for (double s : p->second) {
        parseMean += s;
      }
      parseMean /= static_cast<double>(p->second.size());
      std::string each;
      for (double s : r->second) {
        each += fmt(s / parseMean);
      }
      std::printf("%-48s x %sthe parser's work (%s, %.1f us)\n", read, each.c_str(), parse,
                  parseMean * 1e6);
    }
    std::fflush(stdout);
  }

 private:
  static std::string fmt(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ", ratio);
    return text;
  }

  // CPU seconds per iteration of each run (on a shared machine the clock on the wall
  // counts other programs' work too), by benchmark name, in the order run.
  std::map<std::string, std::vector<double>> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
