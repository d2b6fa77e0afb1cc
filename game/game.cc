#include "game/game.h"

namespace lumo::game {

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
  return "Phase not found";
}

game::Phase Game::GetPhase() const {
  if (Phase.empty()) {
    return Phase_NO_GAME;
  }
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

std::expected<Game, Error> ReadGame(std::string_view) {
  return std::unexpected(Error{"json: not built yet"});
}

}  // namespace lumo::game
