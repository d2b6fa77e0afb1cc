// The client's game-flow session document, and its classification into phases.
// Only the top-level "phase" is acted on; the rest of the record is the contract for
// which session documents are accepted (a member of another JSON type fails the read).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"
#include "json/json.h"

namespace lumo::game {

// The phase of a session. Values outside 0 to 5 are not phases.
enum Phase : int64_t {
  Phase_UNKNOWN = 0,
  Phase_IN_PROGRESS = 1,
  Phase_NO_GAME = 2,
  Phase_CHAMP_SELECT = 3,
  Phase_LOBBY = 4,
  Phase_MATCHMAKING = 5,
};

// Where a session stands on the road from champion select to the after-game save of the
// champion played: a game that went through champion select and then into the game is
// over, and its champion's bindings are saved, at the first reading that is Road_OFF.
enum Road : int {
  Road_OFF = 0,            // no game under way, or one that is over
  Road_CHAMP_SELECT = 1,   // champion select
  Road_GAME_STARTING = 2,  // between champion select and the game
  Road_IN_GAME = 3,        // a game runs, or reconnects after it lost its connection
};

// The display text of `p`: "Unknown", "In progress", "No game", "Champ select",
// "Lobby", "Matchmaking", or "Phase not found" for any other value.
std::string String(game::Phase p);

// Each field's JSON key stands beside it. Integers are signed 64-bit, floats doubles;
// "any" values are held as json::Value; json::Empty takes an object and keeps nothing.

struct GameClient {
  std::string ObserverServerIP;    // "observerServerIp"
  int64_t ObserverServerPort = 0;  // "observerServerPort"
  bool Running = false;            // "running"
  std::string ServerIP;            // "serverIp"
  int64_t ServerPort = 0;          // "serverPort"
  bool Visible = false;            // "visible"

  bool operator==(const GameClient&) const = default;
};

struct PlayerChampionSelections {
  double ChampionID = 0;             // "championId"
  double SelectedSkinIndex = 0;      // "selectedSkinIndex"
  double Spell1ID = 0;               // "spell1Id"
  double Spell2ID = 0;               // "spell2Id"
  std::string SummonerInternalName;  // "summonerInternalName"

  bool operator==(const PlayerChampionSelections&) const = default;
};

struct GameTypeConfig {
  bool AdvancedLearningQuests = false;  // "advancedLearningQuests"
  bool AllowTrades = false;             // "allowTrades"
  std::string BanMode;                  // "banMode"
  int64_t BanTimerDuration = 0;         // "banTimerDuration"
  bool BattleBoost = false;             // "battleBoost"
  bool CrossTeamChampionPool = false;   // "crossTeamChampionPool"
  bool DeathMatch = false;              // "deathMatch"
  bool DoNotRemove = false;             // "doNotRemove"
  bool DuplicatePick = false;           // "duplicatePick"
  bool ExclusivePick = false;           // "exclusivePick"
  int64_t ID = 0;                       // "id"
  bool LearningQuests = false;          // "learningQuests"
  int64_t MainPickTimerDuration = 0;    // "mainPickTimerDuration"
  int64_t MaxAllowableBans = 0;         // "maxAllowableBans"
  std::string Name;                     // "name"
  bool OnboardCoopBeginner = false;     // "onboardCoopBeginner"
  std::string PickMode;                 // "pickMode"
  int64_t PostPickTimerDuration = 0;    // "postPickTimerDuration"
  bool Reroll = false;                  // "reroll"
  bool TeamChampionPool = false;        // "teamChampionPool"

  bool operator==(const GameTypeConfig&) const = default;
};

struct QueueRewards {
  bool IsChampionPointsEnabled = false;         // "isChampionPointsEnabled"
  bool IsIPEnabled = false;                     // "isIpEnabled"
  bool IsXpEnabled = false;                     // "isXpEnabled"
  std::vector<json::Value> PartySizeIPRewards;  // "partySizeIpRewards"

  bool operator==(const QueueRewards&) const = default;
};

struct Queue {
  std::vector<json::Value> AllowablePremadeSizes;   // "allowablePremadeSizes"
  bool AreFreeChampionsAllowed = false;             // "areFreeChampionsAllowed"
  std::string AssetMutator;                         // "assetMutator"
  std::string Category;                             // "category"
  int64_t ChampionsRequiredToPlay = 0;              // "championsRequiredToPlay"
  std::string Description;                          // "description"
  std::string DetailedDescription;                  // "detailedDescription"
  std::string GameMode;                             // "gameMode"
  game::GameTypeConfig GameTypeConfig;              // "gameTypeConfig"
  int64_t ID = 0;                                   // "id"
  bool IsRanked = false;                            // "isRanked"
  bool IsTeamBuilderManaged = false;                // "isTeamBuilderManaged"
  bool IsTeamOnly = false;                          // "isTeamOnly"
  int64_t LastToggledOffTime = 0;                   // "lastToggledOffTime"
  int64_t LastToggledOnTime = 0;                    // "lastToggledOnTime"
  int64_t MapID = 0;                                // "mapId"
  int64_t MaxLevel = 0;                             // "maxLevel"
  int64_t MaxSummonerLevelForFirstWinOfTheDay = 0;  // "maxSummonerLevelForFirstWinOfTheDay"
  int64_t MaximumParticipantListSize = 0;           // "maximumParticipantListSize"
  int64_t MinLevel = 0;                             // "minLevel"
  int64_t MinimumParticipantListSize = 0;           // "minimumParticipantListSize"
  std::string Name;                                 // "name"
  int64_t NumPlayersPerTeam = 0;                    // "numPlayersPerTeam"
  std::string QueueAvailability;                    // "queueAvailability"
  game::QueueRewards QueueRewards;                  // "queueRewards"
  bool RemovalFromGameAllowed = false;              // "removalFromGameAllowed"
  int64_t RemovalFromGameDelayMinutes = 0;          // "removalFromGameDelayMinutes"
  std::string ShortName;                            // "shortName"
  bool ShowPositionSelector = false;                // "showPositionSelector"
  bool SpectatorEnabled = false;                    // "spectatorEnabled"
  std::string Type;                                 // "type"

  bool operator==(const Queue&) const = default;
};

// The customisation of a member of the first team.
struct GameCustomization {
  std::string Regalia;         // "Regalia"
  std::string Perks;           // "perks"
  std::string SummonerEmotes;  // "summonerEmotes"
  std::string WardSkin;        // "wardSkin"

  bool operator==(const GameCustomization&) const = default;
};

struct TeamOne {
  double AccountID = 0;                       // "accountId"
  double AdjustmentFlags = 0;                 // "adjustmentFlags"
  std::string BotDifficulty;                  // "botDifficulty"
  bool ClientInSynch = false;                 // "clientInSynch"
  game::GameCustomization GameCustomization;  // "gameCustomization"
  double Index = 0;                           // "index"
  double LastSelectedSkinIndex = 0;           // "lastSelectedSkinIndex"
  json::Value Locale;                         // "locale"
  bool Minor = false;                         // "minor"
  double OriginalAccountNumber = 0;           // "originalAccountNumber"
  std::string OriginalPlatformID;             // "originalPlatformId"
  std::string PartnerID;                      // "partnerId"
  double PickMode = 0;                        // "pickMode"
  double PickTurn = 0;                        // "pickTurn"
  double ProfileIconID = 0;                   // "profileIconId"
  std::string Puuid;                          // "puuid"
  double QueueRating = 0;                     // "queueRating"
  bool RankedTeamGuest = false;               // "rankedTeamGuest"
  json::Value SelectedPosition;               // "selectedPosition"
  json::Value SelectedRole;                   // "selectedRole"
  double SummonerID = 0;                      // "summonerId"
  std::string SummonerInternalName;           // "summonerInternalName"
  std::string SummonerName;                   // "summonerName"
  bool TeamOwner = false;                     // "teamOwner"
  json::Value TeamParticipantID;              // "teamParticipantId"
  double TeamRating = 0;                      // "teamRating"
  json::Value TimeAddedToQueue;               // "timeAddedToQueue"
  double TimeChampionSelectStart = 0;         // "timeChampionSelectStart"
  double TimeGameCreated = 0;                 // "timeGameCreated"
  double TimeMatchmakingStart = 0;            // "timeMatchmakingStart"
  double VoterRating = 0;                     // "voterRating"

  bool operator==(const TeamOne&) const = default;
};

struct TeamTwo {
  std::string BotDifficulty;         // "botDifficulty"
  double BotSkillLevel = 0;          // "botSkillLevel"
  json::Value ChampionID;            // "championId"
  json::Empty GameCustomization;     // "gameCustomization"
  double LastSelectedSkinIndex = 0;  // "lastSelectedSkinIndex"
  json::Value Locale;                // "locale"
  double PickMode = 0;               // "pickMode"
  double PickTurn = 0;               // "pickTurn"
  json::Value Role;                  // "role"
  json::Value Spell1ID;              // "spell1Id"
  json::Value Spell2ID;              // "spell2Id"
  std::string SummonerInternalName;  // "summonerInternalName"
  std::string SummonerName;          // "summonerName"
  std::string TeamID;                // "teamId"

  bool operator==(const TeamTwo&) const = default;
};

struct GameData {
  int64_t GameID = 0;         // "gameId"
  std::string GameName;       // "gameName"
  bool IsCustomGame = false;  // "isCustomGame"
  std::string Password;       // "password"
  std::vector<game::PlayerChampionSelections>
      PlayerChampionSelections;        // "playerChampionSelections"
  game::Queue Queue;                   // "queue"
  bool SpectatorsAllowed = false;      // "spectatorsAllowed"
  std::vector<game::TeamOne> TeamOne;  // "teamOne"
  std::vector<game::TeamTwo> TeamTwo;  // "teamTwo"

  bool operator==(const GameData&) const = default;
};

struct GameDodge {
  std::vector<json::Value> DodgeIds;  // "dodgeIds"
  std::string Phase;                  // "phase" (not consulted by GetPhase)
  std::string State;                  // "state"

  bool operator==(const GameDodge&) const = default;
};

struct Assets {
  std::string ChampSelectBackgroundSound;   // "champ-select-background-sound"
  std::string ChampSelectFlyoutBackground;  // "champ-select-flyout-background"
  std::string ChampSelectPlanningIntro;     // "champ-select-planning-intro"
  std::string GameSelectIconActive;         // "game-select-icon-active"
  std::string GameSelectIconActiveVideo;    // "game-select-icon-active-video"
  std::string GameSelectIconDefault;        // "game-select-icon-default"
  std::string GameSelectIconDisabled;       // "game-select-icon-disabled"
  std::string GameSelectIconHover;          // "game-select-icon-hover"
  std::string GameSelectIconIntroVideo;     // "game-select-icon-intro-video"
  std::string GameflowBackground;           // "gameflow-background"
  std::string GameselectButtonHoverSound;   // "gameselect-button-hover-sound"
  std::string IconDefeat;                   // "icon-defeat"
  std::string IconDefeatVideo;              // "icon-defeat-video"
  std::string IconEmpty;                    // "icon-empty"
  std::string IconHover;                    // "icon-hover"
  std::string IconLeaver;                   // "icon-leaver"
  std::string IconVictory;                  // "icon-victory"
  std::string IconVictoryVideo;             // "icon-victory-video"
  std::string MapNorth;                     // "map-north"
  std::string MapSouth;                     // "map-south"
  std::string MusicInqueueLoopSound;        // "music-inqueue-loop-sound"
  std::string PartiesBackground;            // "parties-background"
  std::string PostgameAmbienceLoopSound;    // "postgame-ambience-loop-sound"
  std::string ReadyCheckBackground;         // "ready-check-background"
  std::string ReadyCheckBackgroundSound;    // "ready-check-background-sound"
  std::string SfxAmbiencePregameLoopSound;  // "sfx-ambience-pregame-loop-sound"
  std::string SocialIconLeaver;             // "social-icon-leaver"
  std::string SocialIconVictory;            // "social-icon-victory"

  bool operator==(const Assets&) const = default;
};

struct Properties {
  bool SuppressRunesMasteriesPerks = false;  // "suppressRunesMasteriesPerks"

  bool operator==(const Properties&) const = default;
};

struct Map {
  game::Assets Assets;                              // "assets"
  json::Empty CategorizedContentBundles;            // "categorizedContentBundles"
  std::string Description;                          // "description"
  std::string GameMode;                             // "gameMode"
  std::string GameModeName;                         // "gameModeName"
  std::string GameModeShortName;                    // "gameModeShortName"
  std::string GameMutator;                          // "gameMutator"
  int64_t ID = 0;                                   // "id"
  bool IsRGM = false;                               // "isRGM"
  std::string MapStringID;                          // "mapStringId"
  std::string Name;                                 // "name"
  json::Empty PerPositionDisallowedSummonerSpells;  // "perPositionDisallowedSummonerSpells"
  json::Empty PerPositionRequiredSummonerSpells;    // "perPositionRequiredSummonerSpells"
  std::string PlatformID;                           // "platformId"
  std::string PlatformName;                         // "platformName"
  game::Properties Properties;                      // "properties"

  bool operator==(const Map&) const = default;
};

// The session document. A plain value, owned by whoever read it.
struct Game {
  game::GameClient GameClient;  // "gameClient"
  game::GameData GameData;      // "gameData"
  game::GameDodge GameDodge;    // "gameDodge"
  game::Map Map;                // "map"
  std::string Phase;            // "phase"

  // The phase of the top-level "phase" text, compared byte for byte: "InProgress",
  // "ChampSelect", "Lobby", "Matchmaking"; the empty text is Phase_NO_GAME and any
  // other text Phase_UNKNOWN.
  game::Phase GetPhase() const;

  // The road of the top-level "phase" text, compared byte for byte: Road_CHAMP_SELECT
  // for Phase_CHAMP_SELECT; Road_IN_GAME for Phase_IN_PROGRESS and for "Reconnect";
  // Road_GAME_STARTING for "GameStart"; Road_OFF for every other text. "Reconnect" and
  // "GameStart" are Phase_UNKNOWN all the same.
  game::Road GetRoad() const;

  bool operator==(const Game&) const = default;
};

// Reads the first JSON value of a session answer into a new Game; whatever follows
// the value is ignored. A bare null reads as an empty Game. Fails with the reader's
// description for malformed JSON, or when any member holds a value of another JSON type
// than its field (after the whole document was read; the first mismatch is reported).
[[nodiscard]] std::expected<Game, Error> ReadGame(std::string_view body);

}  // namespace lumo::game
