// The local client connection against the fake client over real TLS on 127.0.0.1:
// one session read (and one champion read) on a kept-alive connection, one on a fresh connection
// (with its TLS handshake), and the CPU time of this process per request over 1,000 reads in a row.
// The fake client runs as its own process, so its work is not counted as CPU time here; the real
// time includes it.
#include <time.h>

#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

#include "lolclient/lolclient.h"
#include "testutil/fakeclient.h"
#include "testutil/fixtures.h"

namespace lumo::lolclient {
namespace {

constexpr std::string_view benchToken = "bench-token";

// The fake client, started once for all these benchmarks and ended at exit.
testutil::FakeClient* fakeClient() {
  static std::unique_ptr<testutil::FakeClient> fake = [] {
    auto started = testutil::StartFakeClient(std::string(benchToken));
    if (!started) {
      std::fprintf(stderr, "fake client: %s\n", started.error().message.c_str());
      return std::unique_ptr<testutil::FakeClient>();
    }
    if (!started->SetSession(testutil::ReadFixture("client/session-in-progress.json"))
             .has_value()) {
      return std::unique_ptr<testutil::FakeClient>();
    }
    return std::make_unique<testutil::FakeClient>(std::move(*started));
  }();
  return fake.get();
}

double threadCPUSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

LoLClient connect(const testutil::FakeClient& fake) {
  return NewLoLClient(std::string(benchToken), "https://127.0.0.1:%s/", fake.PortText());
}

void BM_GetGameSessionKeptAlive(benchmark::State& state) {
  testutil::FakeClient* fake = fakeClient();
  if (fake == nullptr) {
    state.SkipWithError("the fake client did not start");
    return;
  }
  LoLClient client = connect(*fake);
  if (!client.GetGameSession().has_value()) {
    state.SkipWithError("the first request failed");
    return;
  }
  for (auto _ : state) {
    auto session = client.GetGameSession();
    if (!session) {
      state.SkipWithError(session.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(session->Phase);
  }
}
BENCHMARK(BM_GetGameSessionKeptAlive)->Unit(benchmark::kMicrosecond);

// The smallest answer: nearly all of its cost is the request itself.
void BM_GetLockedChampionKeptAlive(benchmark::State& state) {
  testutil::FakeClient* fake = fakeClient();
  if (fake == nullptr) {
    state.SkipWithError("the fake client did not start");
    return;
  }
  LoLClient client = connect(*fake);
  for (auto _ : state) {
    auto champion = client.GetLockedChampion();
    if (!champion) {
      state.SkipWithError(champion.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(*champion);
  }
}
BENCHMARK(BM_GetLockedChampionKeptAlive)->Unit(benchmark::kMicrosecond);

void BM_GetGameSessionFreshConnection(benchmark::State& state) {
  testutil::FakeClient* fake = fakeClient();
  if (fake == nullptr) {
    state.SkipWithError("the fake client did not start");
    return;
  }
  for (auto _ : state) {
    LoLClient client = connect(*fake);
    auto session = client.GetGameSession();
    if (!session) {
      state.SkipWithError(session.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(session->Phase);
  }
}
BENCHMARK(BM_GetGameSessionFreshConnection)->Unit(benchmark::kMicrosecond);

void BM_GetGameSessionThousandInARow(benchmark::State& state) {
  testutil::FakeClient* fake = fakeClient();
  if (fake == nullptr) {
    state.SkipWithError("the fake client did not start");
    return;
  }
  constexpr int requests = 1000;
  LoLClient client = connect(*fake);
  double cpu = 0;
  for (auto _ : state) {
    double start = threadCPUSeconds();
    for (int i = 0; i < requests; i++) {
      auto session = client.GetGameSession();
      if (!session) {
        state.SkipWithError(session.error().message.c_str());
        return;
      }
      benchmark::DoNotOptimize(session->Phase);
    }
    cpu += threadCPUSeconds() - start;
  }
  double total = static_cast<double>(state.iterations()) * requests;
  state.SetItemsProcessed(static_cast<int64_t>(total));
  state.counters["cpu_us_per_request"] = cpu / total * 1e6;
}
BENCHMARK(BM_GetGameSessionThousandInARow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace lumo::lolclient
