/*
 * Reads a session answer into a Game and then classifies it. Each record has a static Read that
 * passes json::ReadObject a table pairing every JSON key with a json::ReadMember for one member. A
 * member whose type is itself a record, such as the Queue inside GameData, is read through that
 * record's own Read. So ReadGame, starting at Game through json::ReadDocument, descends record by
 * record down to the plain fields. GetPhase maps the top-level "phase" text to a Phase, and String
 * gives a Phase its display text. GetRoad starts from GetPhase and then checks two texts that have
 * no phase of their own.
 */
#include "game/game.h"

#include "json/record.h"

namespace lumo::game {

// Readers of the nested records, nested ones first. They live in this namespace, so
// that json::ReadMember and json::ReadDocument find them by the record's type.

static void Read(json::Decoder& d, json::Input& in, GameClient& r) {
  // Each entry pairs a key, spelled as the server spells it, with the member it fills. Spellings
  // differ from member names, so "observerServerIp" fills ObserverServerIP. Here and in every
  // table below, the keys stand in byte order. The tables are static constexpr, so each is built
  // once and shared by every read.
  static constexpr json::Field<GameClient> fields[] = {
      {"observerServerIp", json::ReadMember<&GameClient::ObserverServerIP>},
      {"observerServerPort", json::ReadMember<&GameClient::ObserverServerPort>},
      {"running", json::ReadMember<&GameClient::Running>},
      {"serverIp", json::ReadMember<&GameClient::ServerIP>},
      {"serverPort", json::ReadMember<&GameClient::ServerPort>},
      {"visible", json::ReadMember<&GameClient::Visible>},
  };
  // The record is filled in place through the reference `r`, so the caller's record is the result
  // and nothing is returned.
  json::ReadObject(d, in, r, fields);
}

// The ids and the skin index are read into doubles, as the header declares them, not into the
// int64_t fields used elsewhere.
static void Read(json::Decoder& d, json::Input& in, PlayerChampionSelections& r) {
  static constexpr json::Field<PlayerChampionSelections> fields[] = {
      {"championId", json::ReadMember<&PlayerChampionSelections::ChampionID>},
      {"selectedSkinIndex", json::ReadMember<&PlayerChampionSelections::SelectedSkinIndex>},
      {"spell1Id", json::ReadMember<&PlayerChampionSelections::Spell1ID>},
      {"spell2Id", json::ReadMember<&PlayerChampionSelections::Spell2ID>},
      {"summonerInternalName", json::ReadMember<&PlayerChampionSelections::SummonerInternalName>},
  };
  json::ReadObject(d, in, r, fields);
}

static void Read(json::Decoder& d, json::Input& in, GameTypeConfig& r) {
  static constexpr json::Field<GameTypeConfig> fields[] = {
      {"advancedLearningQuests", json::ReadMember<&GameTypeConfig::AdvancedLearningQuests>},
      {"allowTrades", json::ReadMember<&GameTypeConfig::AllowTrades>},
      {"banMode", json::ReadMember<&GameTypeConfig::BanMode>},
      {"banTimerDuration", json::ReadMember<&GameTypeConfig::BanTimerDuration>},
      {"battleBoost", json::ReadMember<&GameTypeConfig::BattleBoost>},
      {"crossTeamChampionPool", json::ReadMember<&GameTypeConfig::CrossTeamChampionPool>},
      {"deathMatch", json::ReadMember<&GameTypeConfig::DeathMatch>},
      {"doNotRemove", json::ReadMember<&GameTypeConfig::DoNotRemove>},
      {"duplicatePick", json::ReadMember<&GameTypeConfig::DuplicatePick>},
      {"exclusivePick", json::ReadMember<&GameTypeConfig::ExclusivePick>},
      {"id", json::ReadMember<&GameTypeConfig::ID>},
      {"learningQuests", json::ReadMember<&GameTypeConfig::LearningQuests>},
      {"mainPickTimerDuration", json::ReadMember<&GameTypeConfig::MainPickTimerDuration>},
      {"maxAllowableBans", json::ReadMember<&GameTypeConfig::MaxAllowableBans>},
      {"name", json::ReadMember<&GameTypeConfig::Name>},
      {"onboardCoopBeginner", json::ReadMember<&GameTypeConfig::OnboardCoopBeginner>},
      {"pickMode", json::ReadMember<&GameTypeConfig::PickMode>},
      {"postPickTimerDuration", json::ReadMember<&GameTypeConfig::PostPickTimerDuration>},
      {"reroll", json::ReadMember<&GameTypeConfig::Reroll>},
      {"teamChampionPool", json::ReadMember<&GameTypeConfig::TeamChampionPool>},
  };
  json::ReadObject(d, in, r, fields);
}

// "partySizeIpRewards" is kept as generic json::Value items, so its elements may be of any JSON
// type.
static void Read(json::Decoder& d, json::Input& in, QueueRewards& r) {
  static constexpr json::Field<QueueRewards> fields[] = {
      {"isChampionPointsEnabled", json::ReadMember<&QueueRewards::IsChampionPointsEnabled>},
      {"isIpEnabled", json::ReadMember<&QueueRewards::IsIPEnabled>},
      {"isXpEnabled", json::ReadMember<&QueueRewards::IsXpEnabled>},
      {"partySizeIpRewards", json::ReadMember<&QueueRewards::PartySizeIPRewards>},
  };
  json::ReadObject(d, in, r, fields);
}

// The two nested members "gameTypeConfig" and "queueRewards" are read by the GameTypeConfig and
// QueueRewards readers defined just above.
static void Read(json::Decoder& d, json::Input& in, Queue& r) {
  static constexpr json::Field<Queue> fields[] = {
      {"allowablePremadeSizes", json::ReadMember<&Queue::AllowablePremadeSizes>},
      {"areFreeChampionsAllowed", json::ReadMember<&Queue::AreFreeChampionsAllowed>},
      {"assetMutator", json::ReadMember<&Queue::AssetMutator>},
      {"category", json::ReadMember<&Queue::Category>},
      {"championsRequiredToPlay", json::ReadMember<&Queue::ChampionsRequiredToPlay>},
      {"description", json::ReadMember<&Queue::Description>},
      {"detailedDescription", json::ReadMember<&Queue::DetailedDescription>},
      {"gameMode", json::ReadMember<&Queue::GameMode>},
      {"gameTypeConfig", json::ReadMember<&Queue::GameTypeConfig>},
      {"id", json::ReadMember<&Queue::ID>},
      {"isRanked", json::ReadMember<&Queue::IsRanked>},
      {"isTeamBuilderManaged", json::ReadMember<&Queue::IsTeamBuilderManaged>},
      {"isTeamOnly", json::ReadMember<&Queue::IsTeamOnly>},
      {"lastToggledOffTime", json::ReadMember<&Queue::LastToggledOffTime>},
      {"lastToggledOnTime", json::ReadMember<&Queue::LastToggledOnTime>},
      {"mapId", json::ReadMember<&Queue::MapID>},
      {"maxLevel", json::ReadMember<&Queue::MaxLevel>},
      {"maxSummonerLevelForFirstWinOfTheDay",
       json::ReadMember<&Queue::MaxSummonerLevelForFirstWinOfTheDay>},
      {"maximumParticipantListSize", json::ReadMember<&Queue::MaximumParticipantListSize>},
      {"minLevel", json::ReadMember<&Queue::MinLevel>},
      {"minimumParticipantListSize", json::ReadMember<&Queue::MinimumParticipantListSize>},
      {"name", json::ReadMember<&Queue::Name>},
      {"numPlayersPerTeam", json::ReadMember<&Queue::NumPlayersPerTeam>},
      {"queueAvailability", json::ReadMember<&Queue::QueueAvailability>},
      {"queueRewards", json::ReadMember<&Queue::QueueRewards>},
      {"removalFromGameAllowed", json::ReadMember<&Queue::RemovalFromGameAllowed>},
      {"removalFromGameDelayMinutes", json::ReadMember<&Queue::RemovalFromGameDelayMinutes>},
      {"shortName", json::ReadMember<&Queue::ShortName>},
      {"showPositionSelector", json::ReadMember<&Queue::ShowPositionSelector>},
      {"spectatorEnabled", json::ReadMember<&Queue::SpectatorEnabled>},
      {"type", json::ReadMember<&Queue::Type>},
  };
  json::ReadObject(d, in, r, fields);
}

// Byte order puts the capitalised "Regalia" ahead of the lowercase keys. The key is matched with
// its capital exactly as written.
static void Read(json::Decoder& d, json::Input& in, GameCustomization& r) {
  static constexpr json::Field<GameCustomization> fields[] = {
      {"Regalia", json::ReadMember<&GameCustomization::Regalia>},
      {"perks", json::ReadMember<&GameCustomization::Perks>},
      {"summonerEmotes", json::ReadMember<&GameCustomization::SummonerEmotes>},
      {"wardSkin", json::ReadMember<&GameCustomization::WardSkin>},
  };
  json::ReadObject(d, in, r, fields);
}

// Several members here, such as "locale", "selectedPosition", "selectedRole", "teamParticipantId"
// and "timeAddedToQueue", are json::Value and accept any JSON type. The others must match their
// field's type.
static void Read(json::Decoder& d, json::Input& in, TeamOne& r) {
  static constexpr json::Field<TeamOne> fields[] = {
      {"accountId", json::ReadMember<&TeamOne::AccountID>},
      {"adjustmentFlags", json::ReadMember<&TeamOne::AdjustmentFlags>},
      {"botDifficulty", json::ReadMember<&TeamOne::BotDifficulty>},
      {"clientInSynch", json::ReadMember<&TeamOne::ClientInSynch>},
      {"gameCustomization", json::ReadMember<&TeamOne::GameCustomization>},
      {"index", json::ReadMember<&TeamOne::Index>},
      {"lastSelectedSkinIndex", json::ReadMember<&TeamOne::LastSelectedSkinIndex>},
      {"locale", json::ReadMember<&TeamOne::Locale>},
      {"minor", json::ReadMember<&TeamOne::Minor>},
      {"originalAccountNumber", json::ReadMember<&TeamOne::OriginalAccountNumber>},
      {"originalPlatformId", json::ReadMember<&TeamOne::OriginalPlatformID>},
      {"partnerId", json::ReadMember<&TeamOne::PartnerID>},
      {"pickMode", json::ReadMember<&TeamOne::PickMode>},
      {"pickTurn", json::ReadMember<&TeamOne::PickTurn>},
      {"profileIconId", json::ReadMember<&TeamOne::ProfileIconID>},
      {"puuid", json::ReadMember<&TeamOne::Puuid>},
      {"queueRating", json::ReadMember<&TeamOne::QueueRating>},
      {"rankedTeamGuest", json::ReadMember<&TeamOne::RankedTeamGuest>},
      {"selectedPosition", json::ReadMember<&TeamOne::SelectedPosition>},
      {"selectedRole", json::ReadMember<&TeamOne::SelectedRole>},
      {"summonerId", json::ReadMember<&TeamOne::SummonerID>},
      {"summonerInternalName", json::ReadMember<&TeamOne::SummonerInternalName>},
      {"summonerName", json::ReadMember<&TeamOne::SummonerName>},
      {"teamOwner", json::ReadMember<&TeamOne::TeamOwner>},
      {"teamParticipantId", json::ReadMember<&TeamOne::TeamParticipantID>},
      {"teamRating", json::ReadMember<&TeamOne::TeamRating>},
      {"timeAddedToQueue", json::ReadMember<&TeamOne::TimeAddedToQueue>},
      {"timeChampionSelectStart", json::ReadMember<&TeamOne::TimeChampionSelectStart>},
      {"timeGameCreated", json::ReadMember<&TeamOne::TimeGameCreated>},
      {"timeMatchmakingStart", json::ReadMember<&TeamOne::TimeMatchmakingStart>},
      {"voterRating", json::ReadMember<&TeamOne::VoterRating>},
  };
  json::ReadObject(d, in, r, fields);
}

// TeamTwo's "gameCustomization" goes to a json::Empty, which takes an object and keeps nothing.
// TeamOne's key of the same name reads the full GameCustomization record, so that one key is read
// differently for each team.
static void Read(json::Decoder& d, json::Input& in, TeamTwo& r) {
  static constexpr json::Field<TeamTwo> fields[] = {
      {"botDifficulty", json::ReadMember<&TeamTwo::BotDifficulty>},
      {"botSkillLevel", json::ReadMember<&TeamTwo::BotSkillLevel>},
      {"championId", json::ReadMember<&TeamTwo::ChampionID>},
      {"gameCustomization", json::ReadMember<&TeamTwo::GameCustomization>},
      {"lastSelectedSkinIndex", json::ReadMember<&TeamTwo::LastSelectedSkinIndex>},
      {"locale", json::ReadMember<&TeamTwo::Locale>},
      {"pickMode", json::ReadMember<&TeamTwo::PickMode>},
      {"pickTurn", json::ReadMember<&TeamTwo::PickTurn>},
      {"role", json::ReadMember<&TeamTwo::Role>},
      {"spell1Id", json::ReadMember<&TeamTwo::Spell1ID>},
      {"spell2Id", json::ReadMember<&TeamTwo::Spell2ID>},
      {"summonerInternalName", json::ReadMember<&TeamTwo::SummonerInternalName>},
      {"summonerName", json::ReadMember<&TeamTwo::SummonerName>},
      {"teamId", json::ReadMember<&TeamTwo::TeamID>},
  };
  json::ReadObject(d, in, r, fields);
}

// The three array members are read element by element with the PlayerChampionSelections, TeamOne
// and TeamTwo readers above. "queue" descends into the Queue reader.
static void Read(json::Decoder& d, json::Input& in, GameData& r) {
  static constexpr json::Field<GameData> fields[] = {
      {"gameId", json::ReadMember<&GameData::GameID>},
      {"gameName", json::ReadMember<&GameData::GameName>},
      {"isCustomGame", json::ReadMember<&GameData::IsCustomGame>},
      {"password", json::ReadMember<&GameData::Password>},
      {"playerChampionSelections", json::ReadMember<&GameData::PlayerChampionSelections>},
      {"queue", json::ReadMember<&GameData::Queue>},
      {"spectatorsAllowed", json::ReadMember<&GameData::SpectatorsAllowed>},
      {"teamOne", json::ReadMember<&GameData::TeamOne>},
      {"teamTwo", json::ReadMember<&GameData::TeamTwo>},
  };
  json::ReadObject(d, in, r, fields);
}

// This "phase" belongs to the dodge record and is stored as read. Only Game's own top-level
// "phase" is classified by GetPhase and GetRoad.
static void Read(json::Decoder& d, json::Input& in, GameDodge& r) {
  static constexpr json::Field<GameDodge> fields[] = {
      {"dodgeIds", json::ReadMember<&GameDodge::DodgeIds>},
      {"phase", json::ReadMember<&GameDodge::Phase>},
      {"state", json::ReadMember<&GameDodge::State>},
  };
  json::ReadObject(d, in, r, fields);
}

// These keys contain hyphens, so they cannot double as member names. Each one is mapped by hand to
// a CamelCase member.
static void Read(json::Decoder& d, json::Input& in, Assets& r) {
  static constexpr json::Field<Assets> fields[] = {
      {"champ-select-background-sound", json::ReadMember<&Assets::ChampSelectBackgroundSound>},
      {"champ-select-flyout-background", json::ReadMember<&Assets::ChampSelectFlyoutBackground>},
      {"champ-select-planning-intro", json::ReadMember<&Assets::ChampSelectPlanningIntro>},
      {"game-select-icon-active", json::ReadMember<&Assets::GameSelectIconActive>},
      {"game-select-icon-active-video", json::ReadMember<&Assets::GameSelectIconActiveVideo>},
      {"game-select-icon-default", json::ReadMember<&Assets::GameSelectIconDefault>},
      {"game-select-icon-disabled", json::ReadMember<&Assets::GameSelectIconDisabled>},
      {"game-select-icon-hover", json::ReadMember<&Assets::GameSelectIconHover>},
      {"game-select-icon-intro-video", json::ReadMember<&Assets::GameSelectIconIntroVideo>},
      {"gameflow-background", json::ReadMember<&Assets::GameflowBackground>},
      {"gameselect-button-hover-sound", json::ReadMember<&Assets::GameselectButtonHoverSound>},
      {"icon-defeat", json::ReadMember<&Assets::IconDefeat>},
      {"icon-defeat-video", json::ReadMember<&Assets::IconDefeatVideo>},
      {"icon-empty", json::ReadMember<&Assets::IconEmpty>},
      {"icon-hover", json::ReadMember<&Assets::IconHover>},
      {"icon-leaver", json::ReadMember<&Assets::IconLeaver>},
      {"icon-victory", json::ReadMember<&Assets::IconVictory>},
      {"icon-victory-video", json::ReadMember<&Assets::IconVictoryVideo>},
      {"map-north", json::ReadMember<&Assets::MapNorth>},
      {"map-south", json::ReadMember<&Assets::MapSouth>},
      {"music-inqueue-loop-sound", json::ReadMember<&Assets::MusicInqueueLoopSound>},
      {"parties-background", json::ReadMember<&Assets::PartiesBackground>},
      {"postgame-ambience-loop-sound", json::ReadMember<&Assets::PostgameAmbienceLoopSound>},
      {"ready-check-background", json::ReadMember<&Assets::ReadyCheckBackground>},
      {"ready-check-background-sound", json::ReadMember<&Assets::ReadyCheckBackgroundSound>},
      {"sfx-ambience-pregame-loop-sound", json::ReadMember<&Assets::SfxAmbiencePregameLoopSound>},
      {"social-icon-leaver", json::ReadMember<&Assets::SocialIconLeaver>},
      {"social-icon-victory", json::ReadMember<&Assets::SocialIconVictory>},
  };
  json::ReadObject(d, in, r, fields);
}

static void Read(json::Decoder& d, json::Input& in, Properties& r) {
  static constexpr json::Field<Properties> fields[] = {
      {"suppressRunesMasteriesPerks", json::ReadMember<&Properties::SuppressRunesMasteriesPerks>},
  };
  json::ReadObject(d, in, r, fields);
}

// Three members are json::Empty: "categorizedContentBundles" and the two per-position summoner
// spell keys. They must hold objects, but none of their contents is kept.
static void Read(json::Decoder& d, json::Input& in, Map& r) {
  static constexpr json::Field<Map> fields[] = {
      {"assets", json::ReadMember<&Map::Assets>},
      {"categorizedContentBundles", json::ReadMember<&Map::CategorizedContentBundles>},
      {"description", json::ReadMember<&Map::Description>},
      {"gameMode", json::ReadMember<&Map::GameMode>},
      {"gameModeName", json::ReadMember<&Map::GameModeName>},
      {"gameModeShortName", json::ReadMember<&Map::GameModeShortName>},
      {"gameMutator", json::ReadMember<&Map::GameMutator>},
      {"id", json::ReadMember<&Map::ID>},
      {"isRGM", json::ReadMember<&Map::IsRGM>},
      {"mapStringId", json::ReadMember<&Map::MapStringID>},
      {"name", json::ReadMember<&Map::Name>},
      {"perPositionDisallowedSummonerSpells",
       json::ReadMember<&Map::PerPositionDisallowedSummonerSpells>},
      {"perPositionRequiredSummonerSpells",
       json::ReadMember<&Map::PerPositionRequiredSummonerSpells>},
      {"platformId", json::ReadMember<&Map::PlatformID>},
      {"platformName", json::ReadMember<&Map::PlatformName>},
      {"properties", json::ReadMember<&Map::Properties>},
  };
  json::ReadObject(d, in, r, fields);
}

// This is the outermost record, the one json::ReadDocument<Game> starts from. Its five keys lead
// into the nested readers above.
static void Read(json::Decoder& d, json::Input& in, Game& r) {
  static constexpr json::Field<Game> fields[] = {
      {"gameClient", json::ReadMember<&Game::GameClient>},
      {"gameData", json::ReadMember<&Game::GameData>},
      {"gameDodge", json::ReadMember<&Game::GameDodge>},
      {"map", json::ReadMember<&Game::Map>},
      {"phase", json::ReadMember<&Game::Phase>},
  };
  json::ReadObject(d, in, r, fields);
}

// The switch names every enumerator of Phase, so each declared value returns its own text.
std::string String(game::Phase p) {
  switch (p) {
    case Phase_UNKNOWN:
      return "Unknown";
    case Phase_IN_PROGRESS:
      return "In progress";
    case Phase_NO_GAME:
      return "No game";
    case Phase_CHAMP_SELECT:
      return "Champ select";
    case Phase_LOBBY:
      return "Lobby";
    case Phase_MATCHMAKING:
      return "Matchmaking";
  }
  // This line is reached only by a value cast into Phase from outside 0 to 5. For example,
  // Phase(6) gives "Phase not found".
  return "Phase not found";
}

game::Phase Game::GetPhase() const {
  // The empty text is checked first, so it gives Phase_NO_GAME rather than Phase_UNKNOWN. A Game
  // read from a bare null has this empty Phase.
  if (Phase.empty()) {
    return Phase_NO_GAME;
  }
  // The comparisons are exact and case-sensitive, so "inProgress" or "InProgress " falls through
  // to Phase_UNKNOWN.
  if (Phase == "InProgress") {
    return Phase_IN_PROGRESS;
  }
  if (Phase == "ChampSelect") {
    return Phase_CHAMP_SELECT;
  }
  if (Phase == "Lobby") {
    return Phase_LOBBY;
  }
  if (Phase == "Matchmaking") {
    return Phase_MATCHMAKING;
  }
  return Phase_UNKNOWN;
}

// Two phases decide the road on their own. Every other phase, Phase_UNKNOWN and Phase_NO_GAME
// included, falls through to a second look at the raw text.
game::Road Game::GetRoad() const {
  switch (GetPhase()) {
    case Phase_CHAMP_SELECT:
      return Road_CHAMP_SELECT;
    case Phase_IN_PROGRESS:
      return Road_IN_GAME;
    // Lobby, Matchmaking, NoGame and Unknown all come here. Only the texts "Reconnect" and
    // "GameStart" can still lift the result above Road_OFF.
    default:
      break;
  }
  // Texts the client reports around a game that are no phase of their own.
  if (Phase == "Reconnect") {
    // "Reconnect" is Phase_UNKNOWN to GetPhase, but it counts as in the game. A dropped connection
    // therefore does not end the road and trigger the after-game save early.
    return Road_IN_GAME;
  }
  // For example, "GameStart" passes through GetPhase as Phase_UNKNOWN, hits the default case,
  // fails the "Reconnect" check and ends here as Road_GAME_STARTING.
  if (Phase == "GameStart") {
    return Road_GAME_STARTING;
  }
  // For example, "Lobby" gives Phase_LOBBY, falls through the switch and matches neither text, so
  // it ends as Road_OFF. So does the empty text, by way of Phase_NO_GAME.
  return Road_OFF;
}

std::expected<Game, Error> ReadGame(std::string_view body) {
  // Extent_FIRST_VALUE stops after the first JSON value, so trailing bytes after a complete answer
  // do not fail the read. Extent_WHOLE would reject them.
  return json::ReadDocument<Game>(body, json::Extent_FIRST_VALUE, "Game");
}

}  // namespace lumo::game
