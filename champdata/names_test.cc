#include "champdata/names.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "datadragon/models/championmap.h"
#include "datadragon/models/champions.h"
#include "testutil/fixtures.h"

namespace lumo::champdata {
namespace {

using datadragon::models::Champion;
using datadragon::models::ChampionMap;

// The champions of the real champion list in testdata.
const ChampionMap& realChampions() {
  static const ChampionMap champions = [] {
    auto list = datadragon::models::ReadChampionList(
        testutil::ReadFixture("static-data/champion-en_US-15.2.1.json"));
    EXPECT_TRUE(list.has_value()) << list.error().message;
    auto map = list ? datadragon::models::BuildChampionMap(*list)
                    : std::expected<ChampionMap, Error>(ChampionMap{});
    EXPECT_TRUE(map.has_value()) << map.error().message;
    return map ? *map : ChampionMap{};
  }();
  return champions;
}

ChampionMap championsOf(const std::vector<std::pair<std::string, std::string>>& idsAndNames) {
  ChampionMap map;
  int key = 1;
  for (const auto& [id, name] : idsAndNames) {
    Champion c;
    c.Key = std::to_string(key++);
    c.ID = id;
    c.Name = name;
    map.emplace(c.Key, c);
  }
  return map;
}

ResolvedName champion(std::string name) {
  return {NameKind_CHAMPION, std::move(name), {}};
}
ResolvedName unknown(std::vector<std::string> suggestions) {
  return {NameKind_UNKNOWN, "", std::move(suggestions)};
}
const ResolvedName defaultEntry{NameKind_DEFAULT, "default", {}};

struct Case {
  std::string typed;
  ResolvedName want;
};

void check(const std::vector<Case>& cases, const ChampionMap* champions) {
  for (const Case& c : cases) {
    SCOPED_TRACE("typed: [" + c.typed + "]");
    ResolvedName got = ResolveName(c.typed, champions);
    EXPECT_EQ(got.kind, c.want.kind);
    EXPECT_EQ(got.entry, c.want.entry);
    EXPECT_EQ(got.suggestions, c.want.suggestions);
  }
}

TEST(ResolveNameTest, NamesResolveToTheChampionThatChampionSelectReads) {
  ASSERT_EQ(realChampions().size(), 170u);
  check(
      {
          {"kaisa", champion("Kai'Sa")},
          {"Kai Sa", champion("Kai'Sa")},
          {"KAI'SA", champion("Kai'Sa")},
          {"kai'sa", champion("Kai'Sa")},
          {"'Kai'Sa'", champion("Kai'Sa")},
          {"\"Kai'Sa\"", champion("Kai'Sa")},
          {"drmundo", champion("Dr. Mundo")},
          {"DR. MUNDO", champion("Dr. Mundo")},
          {"nunu", champion("Nunu & Willump")},
          {"nunu and willump", unknown({})},
          {"Nunu&Willump", champion("Nunu & Willump")},
          {"wukong", champion("Wukong")},
          {"monkeyking", champion("Wukong")},
          {"Monkey King", champion("Wukong")},
          {"renata", champion("Renata Glasc")},
          {" Ahri", champion("Ahri")},
          {"Ahri ", champion("Ahri")},
          {"  a h r i  ", champion("Ahri")},
          {"Ah\xffri", champion("Ahri")},
          {"Kog'Maw", champion("Kog'Maw")},
          {"reksai", champion("Rek'Sai")},
          {"jarvaniv", champion("Jarvan IV")},
          {"jarvan4", unknown({"Jarvan IV"})},
          {"default", defaultEntry},
          {"DEFAULT", defaultEntry},
          {"DeFaUlT", defaultEntry},
      },
      &realChampions());
}

TEST(ResolveNameTest, NoMatchSuggestsUpToThreeCloseNames) {
  check(
      {
          // At most two edits: a letter too many, missing, wrong, two swapped.
          {"ahrii", unknown({"Ahri"})},
          {"kasia", unknown({"Kai'Sa", "Karma"})},
          {"mundo", unknown({"Dr. Mundo"})},
          {"wukon", unknown({"Wukong"})},
          {"yassuo", unknown({"Yasuo"})},
          {"tresh", unknown({"Thresh"})},
          // Starts the name (counts as one edit), then fewest edits, then by name.
          {"kat", unknown({"Katarina", "Jax", "Kayn"})},
          {"ka", unknown({"Kai'Sa", "Kalista", "Karma"})},
          {"Nunu an", unknown({"Nunu & Willump"})},
          {"aurelion", unknown({"Aurelion Sol"})},
          // Nothing close.
          {"xyzzyq", unknown({})},
          {"Bard the Wanderer", unknown({})},
          // A name that folds to nothing is close to nothing.
          {"", unknown({})},
          {" ", unknown({})},
          {"'''", unknown({})},
          {" default", unknown({})},
          {"default.", unknown({})},
          // Far longer than any name: not compared at all, even where it would fold to
          // a champion's name.
          {"Ahri" + std::string(1100, '.'), unknown({})},
          {"Ahri" + std::string(1000, '.'), champion("Ahri")},
      },
      &realChampions());
}

TEST(ResolveNameTest, FoldingMatchesMustNameOneChampion) {
  // "Nunu" is one champion's name and, folded, another's id; "KogMaw" folds like
  // "Kog'Maw".
  const ChampionMap champions = championsOf({{"Nunu", "Nunu & Willump"},
                                             {"NunuBot", "Nunu"},
                                             {"KogMaw", "Kog'Maw"},
                                             {"Kogmaw2", "KogMaw"},
                                             {"Strasse", "Straße"},
                                             {"Nameless", ""}});
  check(
      {
          // An exact name, ignoring letter case, wins over folded matches.
          {"Nunu", champion("Nunu")},
          {"NUNU", champion("Nunu")},
          {"kog'maw", champion("Kog'Maw")},
          {"KOGMAW", champion("KogMaw")},
          // Otherwise two folded matches name no champion, and both are suggested.
          {"nu nu", unknown({"Nunu", "Nunu & Willump"})},
          {"kog maw", unknown({"Kog'Maw", "KogMaw"})},
          {"nunubot", champion("Nunu")},
          // Full case folding: "ß" matches "ss".
          {"STRASSE", champion("Straße")},
          {"strase", unknown({"Straße"})},
          // A champion without a name takes no part.
          {"nameless", unknown({})},
      },
      &champions);
}

TEST(ResolveNameTest, WithoutChampionDataTheTypedNameIsTheEntry) {
  const ChampionMap empty;
  for (const ChampionMap* champions : {static_cast<const ChampionMap*>(nullptr), &empty}) {
    SCOPED_TRACE(champions == nullptr ? "no data" : "empty data");
    check(
        {
            {"kaisa", {NameKind_UNCHECKED, "kaisa", {}}},
            {" Ahri ", {NameKind_UNCHECKED, " Ahri ", {}}},
            {"", {NameKind_UNCHECKED, "", {}}},
            {"../x", {NameKind_UNCHECKED, "../x", {}}},
            {"Default", defaultEntry},
        },
        champions);
  }
}

// Adoption asks one question of thousands of names: each gets the kind and entry that
// ResolveName gives, with no suggestions, on every kind of champion data.
TEST(ChampionNamesTest, ExactLookupGivesResolveNameWithoutSuggestions) {
  // Two names equal but for letter case, a name given twice, one that is not UTF-8.
  const ChampionMap clashing = championsOf({{"Nunu", "Nunu & Willump"},
                                            {"NunuBot", "Nunu"},
                                            {"KogMaw", "Kog'Maw"},
                                            {"Kogmaw2", "KogMaw"},
                                            {"Ahri", "Ahri"},
                                            {"Ahri2", "AHRI"},
                                            {"Twice", "Twice"},
                                            {"TwiceAgain", "Twice"},
                                            {"Bad", "\xff"},
                                            {"Nameless", ""}});
  const ChampionNames names(&clashing);
  const std::vector<Case> cases = {
      {"nunu", champion("Nunu")},
      {"nu nu", unknown({})},
      {"nunubot", champion("Nunu")},
      {"KOGMAW", champion("KogMaw")},
      {"kog maw", unknown({})},
      {"Ahri", unknown({})},
      {"ahri2", champion("AHRI")},
      {"TWICE", champion("Twice")},
      // Of a name given twice, the first champion's id counts.
      {"twiceagain", unknown({})},
      {"", champion("\xff")},
      {"nameless", unknown({})},
      {"ahrii", unknown({})},
      {"Default", defaultEntry},
      {"Ahri" + std::string(1100, '.'), unknown({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed: [" + c.typed + "]");
    EXPECT_EQ(names.ResolveExact(c.typed), c.want);
  }

  const ChampionMap empty;
  std::vector<std::string> typed = {
      "kaisa", "monkeyking", "jarvan4", "kat",      "xyzzyq",
      " ",     "'''",        "DeFaUlT", " default", "Ahri" + std::string(1000, '.')};
  for (const Case& c : cases) {
    typed.push_back(c.typed);
  }
  for (const ChampionMap* champions :
       {&realChampions(), &clashing, &empty, static_cast<const ChampionMap*>(nullptr)}) {
    const ChampionNames some(champions);
    for (const std::string& t : typed) {
      SCOPED_TRACE("typed: [" + t + "]");
      ResolvedName want = ResolveName(t, champions);
      EXPECT_EQ(some.Resolve(t), want);
      want.suggestions.clear();
      EXPECT_EQ(some.ResolveExact(t), want);
    }
  }
}

}  // namespace
}  // namespace lumo::champdata
