/*
 * Tests BuildChampionMap on lists read first by ReadChampionList. The real fixture gives 170
 * champions, each held under its own Key. Small bodies show that only the key decides where a
 * champion goes. One generic value, changed in place, shows that a single failing champion fails
 * the whole map. Each test asserts that the read worked before building, so a failure points at
 * the step that broke.
 */
#include "datadragon/models/championmap.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testutil/fixtures.h"

namespace lumo::datadragon::models {
namespace {

TEST(ChampionMapTest, HoldsEveryChampionOfTheRealListUnderItsKey) {
  auto list = ReadChampionList(testutil::ReadFixture("static-data/champion-en_US-15.2.1.json"));
  ASSERT_TRUE(list.has_value()) << list.error().message;
  auto champions = BuildChampionMap(*list);
  ASSERT_TRUE(champions.has_value()) << champions.error().message;
  EXPECT_EQ(champions->size(), 170u);
  // Each map key must equal the champion's own Key, because BuildChampionMap copies the key from
  // the champion it built.
  for (const auto& [key, champion] : *champions) {
    EXPECT_EQ(key, champion.Key);
  }
  const std::pair<std::string, std::string> known[] = {
      {"266", "Aatrox"}, {"103", "Ahri"}, {"62", "Wukong"}, {"20", "Nunu & Willump"}};
  for (const auto& [key, name] : known) {
    SCOPED_TRACE(key);
    auto found = champions->find(key);
    ASSERT_NE(found, champions->end());
    EXPECT_EQ(found->second.Name, name);
  }
}

TEST(ChampionMapTest, KeysDecideWhereChampionsGo) {
  struct Case {
    std::string body;
    std::vector<std::pair<std::string, std::string>> want;  // key, name
  };
  // "A" in the last case is a string, so its champion keeps every field empty and lands under the
  // empty key. Key 7 is a number and leaves Key empty, so NumberKey, later than NoKey, replaces
  // it.
  const Case cases[] = {
      {"null", {}},
      {"{}", {}},
      {R"({"data":null})", {}},
      {R"({"data":{}})", {}},
      // The entry's own name plays no part; only its key does.
      {R"({"data":{"Ahri":{"key":"266","name":"Aatrox"}}})", {{"266", "Aatrox"}}},
      // Of two entries with one key, the later in the list's order stays.
      {R"({"data":{"A":{"key":"1","name":"First"},"B":{"key":"1","name":"Second"}}})",
       {{"1", "Second"}}},
      // An entry without a usable key is held under the empty text.
      {R"({"data":{"A":{"name":"NoKey"},"B":{"key":7,"name":"NumberKey"}}})", {{"", "NumberKey"}}},
      {R"({"data":{"A":"text","B":{"key":"2","name":"Two"}}})", {{"", ""}, {"2", "Two"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto list = ReadChampionList(c.body);
    ASSERT_TRUE(list.has_value()) << list.error().message;
    auto champions = BuildChampionMap(*list);
    ASSERT_TRUE(champions.has_value()) << champions.error().message;
    std::vector<std::pair<std::string, std::string>> got;
    // The map iterates in key order, so each want list is sorted by key text, with "" before "2".
    for (const auto& [key, champion] : *champions) {
      got.emplace_back(key, champion.Name);
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(ChampionMapTest, AChampionThatCannotBeBuiltFailsTheWholeMap) {
  auto list = ReadChampionList(R"({"data":{"A":{"key":"1"},"B":{"key":"2","stats":{"hp":1}}}})");
  ASSERT_TRUE(list.has_value()) << list.error().message;
  json::Value& b = list->Data["B"];
  // object[1] is B's "stats" member, after "key", and its object[0] is "hp". Setting it to
  // infinity makes BuildChampion fail for B.
  b.object[1].value.object[0].value.number = std::numeric_limits<double>::infinity();
  auto champions = BuildChampionMap(*list);
  ASSERT_FALSE(champions.has_value());
  EXPECT_EQ(champions.error().message, "Unable to format champion into champion object");
}

}  // namespace
}  // namespace lumo::datadragon::models
