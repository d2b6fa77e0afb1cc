#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "datadragon/models/champions.h"
#include "testutil/fixtures.h"

namespace lumo::datadragon::models {
namespace {

using testutil::ReadFixture;

json::Value value(std::string_view text) {
  auto v = json::ReadValue(text, json::Extent_WHOLE);
  EXPECT_TRUE(v.has_value()) << v.error().message;
  return v.has_value() ? *v : json::Value{};
}

Champion build(std::string_view entry) {
  auto c = BuildChampion(value(entry));
  EXPECT_TRUE(c.has_value()) << c.error().message;
  return c.has_value() ? *c : Champion{};
}

TEST(ChampionListTest, ReadsTheRealListAndBuildsEveryChampion) {
  auto list = ReadChampionList(ReadFixture("static-data/champion-en_US-15.2.1.json"));
  ASSERT_TRUE(list.has_value()) << list.error().message;
  EXPECT_EQ(list->Type, "champion");
  EXPECT_EQ(list->Format, "standAloneComplex");
  EXPECT_EQ(list->Version, "15.2.1");
  ASSERT_EQ(list->Data.size(), 170u);
  for (const auto& [name, entry] : list->Data) {
    SCOPED_TRACE(name);
    auto c = BuildChampion(entry);
    ASSERT_TRUE(c.has_value()) << c.error().message;
    EXPECT_EQ(c->ID, name);
    EXPECT_FALSE(c->Name.empty());
    EXPECT_FALSE(c->Key.empty());
    EXPECT_EQ(c->Key.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(c->Version, "15.2.1");
    EXPECT_GT(c->Stats.Hp, 0);
  }

  auto ahri = BuildChampion(list->Data["Ahri"]);
  ASSERT_TRUE(ahri.has_value()) << ahri.error().message;
  EXPECT_EQ(ahri->Key, "103");
  EXPECT_EQ(ahri->Name, "Ahri");
  EXPECT_EQ(ahri->Partype, "Mana");
  EXPECT_EQ(ahri->Image.Full, "Ahri.png");
  // Fractions under integer stats leave just those fields 0.
  EXPECT_EQ(ahri->Stats.Hp, 590);
  EXPECT_EQ(ahri->Stats.Hpregen, 0);          // 2.5
  EXPECT_EQ(ahri->Stats.Hpregenperlevel, 0);  // 0.6
  EXPECT_EQ(ahri->Stats.Mpregenperlevel, 0);  // 0.8
  EXPECT_EQ(ahri->Stats.Mpregen, 8);
  EXPECT_EQ(ahri->Stats.Armorperlevel, 4.7);  // a real field takes any number
  EXPECT_EQ(ahri->Stats.Attackspeed, 0.668);
}

TEST(BuildChampionTest, EachValueThatDoesNotFitLeavesOnlyItsField) {
  Champion c = build(R"({"id":"X","key":7,"name":"Xer","info":[1],"tags":["A",1,null,"B"],
      "image":{"full":"x.png","x":1.5,"y":1e3,"w":1e19,"h":-0},
      "stats":{"hp":"600","mp":300.0,"armor":30,"attackspeed":1,"crit":null},
      "partype":false,"extra":{"a":1}})");
  EXPECT_EQ(c.ID, "X");
  EXPECT_EQ(c.Key, "");  // a number is not a text
  EXPECT_EQ(c.Name, "Xer");
  EXPECT_EQ(c.Info, ChampionInfo{});
  EXPECT_EQ(c.Tags, (std::vector<std::string>{"A", "", "", "B"}));
  EXPECT_EQ(c.Image.Full, "x.png");
  EXPECT_EQ(c.Image.X, 0);     // a fraction
  EXPECT_EQ(c.Image.Y, 1000);  // a whole value, whatever its form
  EXPECT_EQ(c.Image.W, 0);     // beyond 64 bits
  EXPECT_EQ(c.Image.H, 0);
  EXPECT_EQ(c.Stats.Hp, 0);
  EXPECT_EQ(c.Stats.Mp, 300);
  EXPECT_EQ(c.Stats.Armor, 30);
  EXPECT_EQ(c.Stats.Attackspeed, 1.0);
  EXPECT_EQ(c.Partype, "");
}

TEST(BuildChampionTest, KeysMatchIgnoringLetterCase) {
  Champion c = build(R"({"KEY":"1","Name":"A","STATS":{"HP":5}})");
  EXPECT_EQ(c.Key, "1");
  EXPECT_EQ(c.Name, "A");
  EXPECT_EQ(c.Stats.Hp, 5);
}

TEST(BuildChampionTest, AnEntryWithoutKeyHasAnEmptyKey) {
  Champion c = build(R"({"id":"Aatrox","name":"Aatrox"})");
  EXPECT_EQ(c.Key, "");
  EXPECT_EQ(c.Name, "Aatrox");
}

TEST(BuildChampionTest, AnEntryThatIsNotAnObjectGivesAnEmptyChampion) {
  const std::string_view cases[] = {R"("Aatrox")", "266", R"(["key","266"])", "null", "true"};
  for (std::string_view c : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(build(c), Champion{});
  }
}

TEST(BuildChampionTest, AValueThatCannotBeWrittenFails) {
  json::Value entry = value(R"({"key":"1","stats":{"hp":1}})");
  entry.object[1].value.object[0].value.number = std::numeric_limits<double>::infinity();
  auto c = BuildChampion(entry);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message, "Unable to format champion into champion object");
}

TEST(ChampionListTest, ReadingRules) {
  auto ok = ReadChampionList(
      R"({"type":"champion","DATA":{"A":{"key":"1"},"B":2,"A":{"key":"3"}},"extra":[1]} trailing)");
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  ASSERT_EQ(ok->Data.size(), 2u);
  auto a = BuildChampion(ok->Data["A"]);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->Key, "3");
  EXPECT_EQ(ok->Data["B"].number, 2.0);

  auto empty = ReadChampionList(R"({"data":null,"version":null})");
  ASSERT_TRUE(empty.has_value()) << empty.error().message;
  EXPECT_TRUE(empty->Data.empty());

  struct Case {
    std::string_view body;
    std::string_view want;
  };
  const Case cases[] = {
      {R"({"data":[]})", "json: cannot read array into object at ChampionListUnformatted.data"},
      {R"({"version":15})",
       "json: cannot read number 15 into string at ChampionListUnformatted.version"},
      {R"([])", "json: cannot read array into object at ChampionListUnformatted"},
      {R"({"data":{"A":{"stats":{"hp":1e400}}}})",
       "json: cannot read number 1e400 into number at ChampionListUnformatted.data.A.stats.hp"},
      {R"({"data":{"A":{"key":"1",}}})",
       "json: malformed JSON at ChampionListUnformatted.data.A: a missing or superfluous comma, "
       "colon, bracket or brace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = ReadChampionList(c.body);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.want);
  }
}

}  // namespace
}  // namespace lumo::datadragon::models
