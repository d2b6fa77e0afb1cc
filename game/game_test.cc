/*
 * Tests that a Game's phase text is mapped byte for byte to Phase and Road values, that each Phase
 * value has a display text, and how ReadGame reads recorded client session fixtures and
 * hand-written bodies. Accepted bodies show null and missing members, letter-case key matching,
 * later duplicates winning and text after the first value being ignored. Refused bodies pin the
 * exact error text, including the member path and which failure wins. sessionWith splices extra
 * members into the in-progress fixture, showing that bad escapes or non-UTF-8 bytes pass when
 * skipped but fail when a field reads them.
 */
#include "game/game.h"

#include <string>

#include <gtest/gtest.h>

#include "testutil/fixtures.h"

namespace lumo::game {
namespace {

using testutil::ReadFixture;

// Only exact text maps to a known phase: a change of letter case or one leading or trailing space
// gives Phase_UNKNOWN, as do texts GetPhase has no value for, such as "GameStart" or "None".
TEST(PhaseTest, ClassifiesThePhaseTextByteForByte) {
  struct Case {
    std::string_view text;
    Phase want;
  };
  const Case cases[] = {
      {"", Phase_NO_GAME},
      {"InProgress", Phase_IN_PROGRESS},
      {"ChampSelect", Phase_CHAMP_SELECT},
      {"Lobby", Phase_LOBBY},
      {"Matchmaking", Phase_MATCHMAKING},
      {"champselect", Phase_UNKNOWN},
      {"CHAMPSELECT", Phase_UNKNOWN},
      {"ChampSelect ", Phase_UNKNOWN},
      {" Lobby", Phase_UNKNOWN},
      {"GameStart", Phase_UNKNOWN},
      {"Reconnect", Phase_UNKNOWN},
      {"None", Phase_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh Game for each case, so no phase text carries over from an earlier case.
    Game g;
    g.Phase = c.text;
    EXPECT_EQ(g.GetPhase(), c.want);
  }
}

// Road groups phase texts: "InProgress" and "Reconnect" both give Road_IN_GAME. Unlike GetPhase,
// any text it does not know, including near misses such as "gamestart", gives Road_OFF rather than
// an unknown value.
TEST(RoadTest, ClassifiesThePhaseTextByteForByte) {
  struct Case {
    std::string_view text;
    Road want;
  };
  const Case cases[] = {
      {"ChampSelect", Road_CHAMP_SELECT},
      {"GameStart", Road_GAME_STARTING},
      {"InProgress", Road_IN_GAME},
      {"Reconnect", Road_IN_GAME},
      {"", Road_OFF},
      {"Lobby", Road_OFF},
      {"Matchmaking", Road_OFF},
      {"None", Road_OFF},
      {"EndOfGame", Road_OFF},
      {"WaitingForStats", Road_OFF},
      {"gamestart", Road_OFF},
      {"GameStarting", Road_OFF},
      {"GameStart ", Road_OFF},
      {"RECONNECT", Road_OFF},
      {"Reconnecting", Road_OFF},
      {"champselect", Road_OFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Game g;
    g.Phase = c.text;
    EXPECT_EQ(g.GetRoad(), c.want);
  }
}

// The values 0 to 5 each have their own text; 6, -1 and INT64_MAX lie outside them and must all
// render as "Phase not found".
TEST(PhaseTest, DisplayTexts) {
  struct Case {
    int64_t phase;
    std::string_view want;
  };
  const Case cases[] = {
      {0, "Unknown"},
      {1, "In progress"},
      {2, "No game"},
      {3, "Champ select"},
      {4, "Lobby"},
      {5, "Matchmaking"},
      {6, "Phase not found"},
      {-1, "Phase not found"},
      {INT64_MAX, "Phase not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    EXPECT_EQ(String(static_cast<Phase>(c.phase)), c.want);
  }
}

TEST(ReadGameTest, ReadsTheRealSessionInProgress) {
  auto g = ReadGame(ReadFixture("client/session-in-progress.json"));
  // On failure the assertion prints the reader's error message, so a broken fixture read shows
  // why.
  ASSERT_TRUE(g.has_value()) << g.error().message;
  EXPECT_EQ(g->GetPhase(), Phase_IN_PROGRESS);
  EXPECT_EQ(g->GameClient.ServerPort, 5207);
  EXPECT_TRUE(g->GameClient.Running);
  EXPECT_EQ(g->GameData.GameID, 8711825988);
  EXPECT_EQ(g->GameData.PlayerChampionSelections.size(), 10u);
  // ChampionID is compared as a double in the selections, whereas TeamTwo's ChampionID further
  // down is a json::Value whose kind is checked before its number.
  EXPECT_EQ(g->GameData.PlayerChampionSelections[0].ChampionID, 91.0);
  EXPECT_EQ(g->GameData.PlayerChampionSelections[0].SummonerInternalName,
            "\xE8\xB0\x81\xE5\xA5\x94\xE5\x90\x91\xE6\x88\x91\xE5\xB0\xB1\xE7\x88\xB1\xE8\xB0\x81");
  EXPECT_EQ(g->GameData.Queue.ID, 1900);
  EXPECT_EQ(g->GameData.Queue.GameTypeConfig.Name, "GAME_CFG_TEAM_BUILDER_BLIND_DRAFT");
  EXPECT_EQ(g->GameData.TeamOne.size(), 5u);
  // ASSERT rather than EXPECT, so TeamTwo[0] is never indexed in an empty vector.
  ASSERT_FALSE(g->GameData.TeamTwo.empty());
  EXPECT_EQ(g->GameData.TeamTwo[0].ChampionID.kind, json::Value::Kind_NUMBER);
  EXPECT_EQ(g->GameData.TeamTwo[0].ChampionID.number, 92.0);
  EXPECT_EQ(g->GameDodge.Phase, "None");
  EXPECT_EQ(g->GameDodge.State, "Invalid");
}

// The real session with `member` (a member text with its trailing comma) put first in
// the outer object, or first in the first member of "teamOne" when `inTeam` is set.
std::string sessionWith(std::string_view member, bool inTeam) {
  std::string text = ReadFixture("client/session-in-progress.json");
  // With inTeam the search finds "teamOne" and then the first '{' after it, the first team member;
  // otherwise the first '{' is the outer object. Inserting right after that brace puts the member
  // first, and its own trailing comma separates it from the member that follows.
  size_t at = inTeam ? text.find('{', text.find("\"teamOne\"")) : text.find('{');
  EXPECT_NE(at, std::string::npos);
  return text.insert(at + 1, member);
}

// Each member has a name that matches no field of Game or of a team member, or is itself a bad
// name, so the reader skips it. Both placements must still give the fixture's phase, team size and
// game ID.
TEST(ReadGameTest, TextThatIsNeverReadDoesNotFailTheRead) {
  const std::string_view members[] = {
      R"("lumoUnknown":"\ud800",)",
      R"("lumoUnknown":"\udc00\ud800x",)",
      "\"lumoUnknown\":\"a\xff\xc0\xed\xa0\x80"
      "b\",",
      R"("lumoUnknown":{"deep":["\ud800",{"\udfff":"\ud800"}]},)",
      "\"lumoUnknown\":[\"\xfe\",{\"k\xff\":1}],",
      R"("\ud800":"x",)",
      "\"\xff\":\"\xff\",",
  };
  for (const bool inTeam : {false, true}) {
    for (std::string_view member : members) {
      SCOPED_TRACE(::testing::Message() << member << " inTeam=" << inTeam);
      auto g = ReadGame(sessionWith(member, inTeam));
      ASSERT_TRUE(g.has_value()) << g.error().message;
      EXPECT_EQ(g->GetPhase(), Phase_IN_PROGRESS);
      EXPECT_EQ(g->GameData.TeamOne.size(), 5u);
      EXPECT_EQ(g->GameData.GameID, 8711825988);
    }
  }
}

TEST(ReadGameTest, TextThatIsKeptStillFollowsTheRules) {
  struct Case {
    std::string_view member;
    bool inTeam;
    std::string_view want;
  };
  const Case cases[] = {
      {R"("phase":"\ud800",)", false,
       "json: malformed JSON at Game.phase: an invalid escape sequence in a string"},
      {"\"phase\":\"In\xffProgress\",", false,
       "json: malformed JSON: text that is not valid UTF-8"},
      // A generic value keeps its member names and its strings.
      {R"("locale":{"\ud800":1},)", true,
       "json: malformed JSON at Game.gameData.teamOne[0].locale.\\ud800: an invalid escape "
       "sequence in a string"},
      {"\"locale\":[\"\xff\"],", true, "json: malformed JSON: text that is not valid UTF-8"},
      {"\"locale\":{\"\xff\":1},", true, "json: malformed JSON: text that is not valid UTF-8"},
      // An escape that is not JSON is malformed wherever it stands.
      {R"("lumoUnknown":"\q",)", false,
       "json: malformed JSON at Game.lumoUnknown: an invalid escape sequence in a string"},
      {R"("lumoUnknown":{"\u12":1},)", false,
       "json: malformed JSON at Game.lumoUnknown: an invalid escape sequence in a string"},
      // Bytes that are not UTF-8 outside any string are not JSON.
      {"\"lumoUnknown\":1\xff,", false, "json: malformed JSON: text that is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    auto g = ReadGame(sessionWith(c.member, c.inTeam));
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error().message, c.want);
  }
}

// The "none-404" fixture must read successfully and give Phase_NO_GAME, like an empty phase.
TEST(ReadGameTest, ReadsTheOtherRealAnswers) {
  struct Case {
    std::string_view file;
    Phase want;
  };
  const Case cases[] = {
      {"client/session-lobby.json", Phase_LOBBY},
      {"client/session-none-404.json", Phase_NO_GAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto g = ReadGame(ReadFixture(std::string(c.file)));
    ASSERT_TRUE(g.has_value()) << g.error().message;
    EXPECT_EQ(g->GetPhase(), c.want);
  }
}

TEST(ReadGameTest, AcceptedDocuments) {
  struct Case {
    std::string_view body;
    Phase want;
  };
  const Case cases[] = {
      {"{}", Phase_NO_GAME},
      {"null", Phase_NO_GAME},
      {R"({"phase":null})", Phase_NO_GAME},
      {R"({"phase":""})", Phase_NO_GAME},
      {R"({"phase":"ChampSelect"})", Phase_CHAMP_SELECT},
      {R"({"phase":"champselect"})", Phase_UNKNOWN},
      {R"({"PHASE":"Lobby"})", Phase_LOBBY},
      {R"({"Phase":"Lobby","phase":"Matchmaking"})", Phase_MATCHMAKING},
      {R"({"gameDodge":{"phase":"InProgress"}})", Phase_NO_GAME},
      {R"({"gameData":{"gameId":12},"phase":"InProgress"})", Phase_IN_PROGRESS},
      {R"({"gameData":{"teamTwo":[{"championId":"x"},{"championId":{"a":[1]}},{"championId":7}]},"phase":"Lobby"})",
       Phase_LOBBY},
      {R"({"map":{"categorizedContentBundles":{"a":[1,{"b":null}],"c":"d"}},"phase":"Lobby"})",
       Phase_LOBBY},
      {R"({"a":[1,2],"b":{"c":3},"c":12.5,"d":1e400,"e":-18446744073709551616,"phase":"Lobby"})",
       Phase_LOBBY},
      {R"({"gameData":{"teamOne":[{"accountId":18446744073709551616,"locale":null}]}})",
       Phase_NO_GAME},
      {R"({"gameData":{"teamOne":null,"queue":null},"map":null,"phase":"Lobby"})", Phase_LOBBY},
      {R"({"phase":"Lobby"} trailing {"phase":)", Phase_LOBBY},
      {"{\"phase\":\"Lobby\"}\xff\xfe", Phase_LOBBY},
      {R"({"ph\u0061se":"Lobby"})", Phase_LOBBY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto g = ReadGame(c.body);
    ASSERT_TRUE(g.has_value()) << g.error().message;
    EXPECT_EQ(g->GetPhase(), c.want);
  }
}

// The message gives the kind found, with a number as it was written (12.5, 1e3), the kind wanted,
// and the path with array indices. The path uses the declared key, so "regalia" shows as Regalia.
// An accountId of 1e400 is refused, while 2^64 was accepted above.
TEST(ReadGameTest, RefusedDocuments) {
  struct Case {
    std::string_view body;
    std::string_view want;
  };
  const Case cases[] = {
      {R"({"phase":3})", "json: cannot read number 3 into string at Game.phase"},
      {R"({"gameData":{"gameId":12.5},"phase":"InProgress"})",
       "json: cannot read number 12.5 into integer at Game.gameData.gameId"},
      {R"({"gameData":{"gameId":1e3},"phase":"InProgress"})",
       "json: cannot read number 1e3 into integer at Game.gameData.gameId"},
      {R"({"gameData":{"playerChampionSelections":[{"championId":1},{"championId":"2"}]}})",
       "json: cannot read string into number at "
       "Game.gameData.playerChampionSelections[1].championId"},
      {R"({"map":{"categorizedContentBundles":[]}})",
       "json: cannot read array into object at Game.map.categorizedContentBundles"},
      {R"({"map":{"perPositionRequiredSummonerSpells":"x"}})",
       "json: cannot read string into object at Game.map.perPositionRequiredSummonerSpells"},
      {R"({"gameData":{"teamTwo":[{"gameCustomization":[]}]}})",
       "json: cannot read array into object at Game.gameData.teamTwo[0].gameCustomization"},
      {R"({"gameData":{"teamOne":[{"gameCustomization":{"regalia":1}}]}})",
       "json: cannot read number 1 into string at "
       "Game.gameData.teamOne[0].gameCustomization.Regalia"},
      {R"({"gameClient":{"running":"yes"}})",
       "json: cannot read string into boolean at Game.gameClient.running"},
      {R"({"gameDodge":{"dodgeIds":{}}})",
       "json: cannot read object into array at Game.gameDodge.dodgeIds"},
      {R"({"gameData":{"teamOne":[{"accountId":1e400}]}})",
       "json: cannot read number 1e400 into number at Game.gameData.teamOne[0].accountId"},
      {"[]", "json: cannot read array into object at Game"},
      {"\"InProgress\"", "json: cannot read string into object at Game"},
      // The whole document is read; the first mismatch is reported.
      {R"({"gameClient":{"serverPort":"1"},"gameData":{"gameId":"2"},"phase":"Lobby"})",
       "json: cannot read string into integer at Game.gameClient.serverPort"},
      // Malformed text wins over an earlier mismatch.
      {R"({"phase":3,"x":[1,}})",
       "json: malformed JSON at Game.x[1]: a missing or superfluous comma, colon, bracket or "
       "brace"},
      {R"({"phase":"Lobby")",
       "json: malformed JSON at Game: a missing or superfluous comma, colon, bracket or brace"},
      {"", "json: malformed JSON: no value (the text is empty or only white space)"},
      {"<html>", "json: malformed JSON: invalid character '<' at byte 0 looking for a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto g = ReadGame(c.body);
    // ASSERT_FALSE first, so g.error() is only read when the read really failed.
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error().message, c.want);
  }
}

}  // namespace
}  // namespace lumo::game
