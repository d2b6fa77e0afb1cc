#include "champdata/champdata.h"

#include <memory>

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

}  // namespace
}  // namespace lumo::champdata
