#include "champdata/champdata.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace lumo::champdata {
namespace {

using datadragon::models::Champion;
using datadragon::models::ChampionMap;

std::shared_ptr<const ChampionMap> mapOf(const std::string& key, const std::string& name) {
  Champion champion;
  champion.Key = key;
  champion.Name = name;
  return std::make_shared<const ChampionMap>(ChampionMap{{key, champion}});
}

TEST(ChampionDataTest, SnapshotsOutliveTheirReplacement) {
  ChampionData data;
  EXPECT_EQ(data.Get(), nullptr);
  data.Set(mapOf("103", "Ahri"));
  std::shared_ptr<const ChampionMap> before = data.Get();
  data.Set(mapOf("145", "Kai'Sa"));
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->at("103").Name, "Ahri");
  EXPECT_EQ(data.Get()->count("103"), 0u);
  EXPECT_EQ(data.Get()->at("145").Name, "Kai'Sa");
}

// Readers take snapshots while a writer replaces the map: each snapshot is one whole map
// that was set, never one older than a snapshot the reader took before. Under
// ThreadSanitizer this also shows that Get and Set never touch the held map at once.
TEST(ChampionDataTest, ReadersSeeWholeMapsWhileAWriterReplacesThem) {
  constexpr int maps = 2000;
  constexpr int readers = 3;
  ChampionData data;
  data.Set(mapOf("0", "Champion 0"));
  std::atomic<bool> done{false};
  std::atomic<int> badReads{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < readers; ++r) {
    threads.emplace_back([&] {
      int newest = 0;
      while (!done.load()) {
        std::shared_ptr<const ChampionMap> snapshot = data.Get();
        bool whole = snapshot != nullptr && snapshot->size() == 1 &&
                     snapshot->begin()->second.Name == "Champion " + snapshot->begin()->first;
        int number = whole ? std::stoi(snapshot->begin()->first) : -1;
        if ((!whole || number < newest) && badReads++ < 3) {
          ADD_FAILURE() << "a reader after map " << newest << " saw map " << number;
        }
        newest = std::max(newest, number);
      }
    });
  }
  for (int i = 1; i <= maps; ++i) {
    std::string key = std::to_string(i);
    data.Set(mapOf(key, "Champion " + key));
  }
  done = true;
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_EQ(badReads.load(), 0);
  ASSERT_NE(data.Get(), nullptr);
  EXPECT_EQ(data.Get()->count(std::to_string(maps)), 1u);
}

}  // namespace
}  // namespace lumo::champdata
