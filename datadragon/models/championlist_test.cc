#include <cmath>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "datadragon/models/championmap.h"
#include "testutil/fixtures.h"

namespace lumo::datadragon::models {
namespace {

// The two steps the list is read by when it is not read straight into champions.
std::expected<ChampionList, Error> twoSteps(std::string_view body) {
  auto list = ReadChampionList(body);
  if (!list) {
    return std::unexpected(list.error());
  }
  return BuildChampionList(*list);
}

// Equal, and each real field of the same sign (== takes -0 for 0).
void expectSame(const std::expected<ChampionList, Error>& got,
                const std::expected<ChampionList, Error>& want) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!want) {
    EXPECT_EQ(got.error().message, want.error().message);
    return;
  }
  EXPECT_EQ(*got, *want);
  for (const auto& [key, champion] : want->Champions) {
    auto found = got->Champions.find(key);
    ASSERT_NE(found, got->Champions.end());
    const ChampionStats& a = found->second.Stats;
    const ChampionStats& b = champion.Stats;
    EXPECT_EQ(std::signbit(a.Armorperlevel), std::signbit(b.Armorperlevel)) << key;
    EXPECT_EQ(std::signbit(a.Spellblockperlevel), std::signbit(b.Spellblockperlevel)) << key;
    EXPECT_EQ(std::signbit(a.Attackspeedperlevel), std::signbit(b.Attackspeedperlevel)) << key;
    EXPECT_EQ(std::signbit(a.Attackspeed), std::signbit(b.Attackspeed)) << key;
  }
}

// Reads `body` both ways; the quick way, when it answers, must answer alike too.
void expectAlike(std::string_view body) {
  std::expected<ChampionList, Error> want = twoSteps(body);
  expectSame(ReadChampionMap(body), want);
  if (std::optional<ChampionList> quick = ReadChampionListFromTree(body)) {
    expectSame(*quick, want);
  }
}

TEST(ReadChampionMapTest, ReadsStraightIntoChampionsWhatTheTwoStepsGive) {
  const char* const bodies[] = {
      // The usual shapes, and empty ones.
      R"({"type":"champion","format":"standAloneComplex","version":"1.0","data":{}})",
      R"({"data":null,"version":null})",
      R"({})",
      R"(null)",
      R"({"data":{"A":{"key":"1","name":"A","tags":["Mage",7,null,"x"]},"B":{"key":"2"}}})",
      // Names met twice: in data, across two data objects, in a champion, in stats.
      R"({"data":{"B":{"key":"1","name":"first"},"A":{"key":"2"},"B":{"key":"3","name":"last"}}})",
      R"({"data":{"A":{"key":"1"}},"data":{"B":{"key":"2"},"A":{"key":"3"}}})",
      R"({"data":{"A":{"key":"1"}},"data":null})",
      R"({"data":{"A":{"key":"1","key":null,"name":"n","name":5,"stats":{"hp":1,"hp":0.5}}}})",
      R"({"data":{"A":{"info":{"attack":1},"info":{"magic":2},"tags":["a"],"tags":7}}})",
      R"({"version":"1","version":null,"type":"t","type":"u"})",
      // Keys that collide in the champion's key: the entry later by name stays.
      R"({"data":{"Zed":{"key":"1","name":"Z"},"Ahri":{"key":"1","name":"A"},"Mid":{"key":"1"}}})",
      R"({"data":{"A":{"name":"no key"},"B":{"name":"none either"},"C":{"key":""}}})",
      // Entries that are not objects.
      R"({"data":{"A":null,"B":5,"C":"x","D":[1,2],"E":true,"F":{"key":"6"}}})",
      // Numbers: whole in any form, fractions, beyond 64 bits, -0, beyond a double.
      R"({"data":{"A":{"key":"1","stats":{"hp":1e3,"mp":0.5,"armor":1e30,"crit":-0,"critperlevel":-0.0}}}})",
      R"({"data":{"A":{"stats":{"armorperlevel":-0,"spellblockperlevel":0,"attackspeed":-0.0}}}})",
      R"({"data":{"A":{"stats":{"armorperlevel":0,"hp":-0}}}})",
      R"({"data":{"A":{"stats":{"hp":9223372036854775807,"mp":9223372036854775808,"crit":-9223372036854775808}}}})",
      R"({"data":{"A":{"stats":{"hp":18446744073709551615,"mp":12345678901234567,"attackspeed":1e-400}}}})",
      R"({"data":{"A":{"stats":{"hp":1e400}}}})",
      R"({"data":{"A":{"stats":{"hp":100000000000000000000000}}}})",
      R"({"data":{"A":{"image":{"x":-1,"y":2.0,"w":"3","h":true,"full":5,"sprite":null}}}})",
      // Wrong types at every level.
      R"([])",
      R"("text")",
      R"(5)",
      R"({"data":[]})",
      R"({"data":"x"})",
      R"({"version":15})",
      R"({"type":{},"data":{"A":{"key":"1"}}})",
      R"({"format":[]})",
      R"({"data":{"A":{"key":1,"name":["n"],"info":[],"image":"i","stats":5,"tags":{"a":"b"}}}})",
      R"({"data":{"A":{"info":{"attack":"1","defense":null,"magic":true,"difficulty":{}}}}})",
      // Names matched ignoring letter case, and names with escapes.
      R"({"Data":{"A":{"Key":"1","NAME":"n"}},"VERSION":"2"})",
      R"({"data":{"A":{"key":"1","kEy":"2"}}})",
      R"({"data":{"A":{"\u006bey":"1","na\u006De":"\u00e9"}}})",
      R"({"data":{"A":{"\u212aey":"1"}},"ver\u017fion":"3"})",
      R"({"data":{"\u00c9":{"key":"1"},"E":{"key":"1"},"\"q\"":{"key":"2"},"":{"key":"3"}}})",
      R"({"data":{"A\u0000B":{"key":"1"},"A":{"key":"1","name":"plain"}}})",
      R"({"data":{"A":{"key":"\ud83d\ude00","name":"\ud800"}}})",
      // Malformed JSON, in data and after the value, and what follows the first value.
      R"({"data":{"A":{"key":"1"},}})",
      R"({"data":{"A":{"key":"1"})",
      R"({"data":{"A":{"key":"1" "name":"x"}}})",
      R"({"data":{"A":{"key":"1"}}} trailing)",
      R"({"data":{"A":{"key":"1"}}} {"data":{"B":{"key":"2"}}})",
      "\xEF\xBB\xBF{\"data\":{\"A\":{\"key\":\"1\"}}}",
      "{\"data\":{\"A\":{\"key\":\"\xff\"}}}",
      "{\"data\":{\"A\":{\"skipped\":\"\xff\",\"key\":\"1\"}}}",
      "",
      "   ",
      R"({"data":{"A":{"key":"1"}}})"
      "   \n",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    expectAlike(body);
  }
}

TEST(ReadChampionMapTest, ReadsDeepNestingAsTheTwoStepsDo) {
  for (int depth : {10, 300, 999, 1000, 1001, 1100}) {
    SCOPED_TRACE(depth);
    std::string deep = std::string(static_cast<size_t>(depth), '[') + std::string(depth, ']');
    expectAlike(R"({"data":{"A":{"key":"1","skipped":)" + deep + "}}}");
  }
}

TEST(ReadChampionMapTest, ReadsTheRealListsStraightIntoChampions) {
  // testdata/ holds the real documents as the service and the client sent them.
  const std::string body = testutil::ReadFixture("static-data/champion-en_US-15.2.1.json");
  ASSERT_FALSE(body.empty());
  // The usual list is read the quick way.
  std::optional<ChampionList> quick = ReadChampionListFromTree(body);
  ASSERT_TRUE(quick.has_value());
  EXPECT_EQ(quick->Champions.size(), 170u);
  EXPECT_EQ(quick->Version, "15.2.1");
  expectAlike(body);
  // Changed a little: a -0, a champion's key repeated, a cut, a tail.
  std::string changed = body;
  size_t at = changed.find("\"armorperlevel\":");
  ASSERT_NE(at, std::string::npos);
  changed.insert(at, "\"spellblockperlevel\":-0,");
  expectAlike(changed);
  changed = body;
  at = changed.find("\"key\":\"103\"");
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, 11, "\"key\":\"266\"");
  expectAlike(changed);
  expectAlike(std::string_view(body).substr(0, body.size() / 2));
  expectAlike(body + " {}");
  // Other real documents, read as champion lists.
  for (const char* name : {"client/session-in-progress.json", "client/input-settings.json",
                           "static-data/versions.json", "client/session-none-404.json"}) {
    SCOPED_TRACE(name);
    expectAlike(testutil::ReadFixture(name));
  }
}

}  // namespace
}  // namespace lumo::datadragon::models
