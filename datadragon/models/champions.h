// The records of the static-data service's champion list: the whole document, one
// champion, and the lenient turning of one list entry into a champion.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"
#include "json/json.h"

namespace lumo::datadragon::models {

// Each field's JSON key stands beside it.

struct ChampionInfo {
  int64_t Attack = 0;      // "attack"
  int64_t Defense = 0;     // "defense"
  int64_t Magic = 0;       // "magic"
  int64_t Difficulty = 0;  // "difficulty"

  bool operator==(const ChampionInfo&) const = default;
};

struct ChampionImage {
  std::string Full;    // "full"
  std::string Sprite;  // "sprite"
  std::string Group;   // "group"
  int64_t X = 0;       // "x"
  int64_t Y = 0;       // "y"
  int64_t W = 0;       // "w"
  int64_t H = 0;       // "h"

  bool operator==(const ChampionImage&) const = default;
};

struct ChampionStats {
  int64_t Hp = 0;                    // "hp"
  int64_t Hpperlevel = 0;            // "hpperlevel"
  int64_t Mp = 0;                    // "mp"
  int64_t Mpperlevel = 0;            // "mpperlevel"
  int64_t Movespeed = 0;             // "movespeed"
  int64_t Armor = 0;                 // "armor"
  double Armorperlevel = 0;          // "armorperlevel"
  int64_t Spellblock = 0;            // "spellblock"
  double Spellblockperlevel = 0;     // "spellblockperlevel"
  int64_t Attackrange = 0;           // "attackrange"
  int64_t Hpregen = 0;               // "hpregen"
  int64_t Hpregenperlevel = 0;       // "hpregenperlevel"
  int64_t Mpregen = 0;               // "mpregen"
  int64_t Mpregenperlevel = 0;       // "mpregenperlevel"
  int64_t Crit = 0;                  // "crit"
  int64_t Critperlevel = 0;          // "critperlevel"
  int64_t Attackdamage = 0;          // "attackdamage"
  int64_t Attackdamageperlevel = 0;  // "attackdamageperlevel"
  double Attackspeedperlevel = 0;    // "attackspeedperlevel"
  double Attackspeed = 0;            // "attackspeed"

  bool operator==(const ChampionStats&) const = default;
};

// One champion. Outside the static-data code only Key (the champion's number in
// decimal) and Name (the display name, also the name of its settings entry) are used.
struct Champion {
  std::string Version;            // "version"
  std::string ID;                 // "id"
  std::string Key;                // "key"
  std::string Name;               // "name"
  std::string Title;              // "title"
  std::string Blurb;              // "blurb"
  ChampionInfo Info;              // "info"
  ChampionImage Image;            // "image"
  std::vector<std::string> Tags;  // "tags"
  std::string Partype;            // "partype"
  ChampionStats Stats;            // "stats"

  bool operator==(const Champion&) const = default;
};

// The champion list document. Each entry of Data is held as read, not yet a Champion.
struct ChampionListUnformatted {
  std::string Type;                         // "type"
  std::string Format;                       // "format"
  std::string Version;                      // "version"
  std::map<std::string, json::Value> Data;  // "data"

  bool operator==(const ChampionListUnformatted&) const = default;
};

// Turns one entry of Data into a Champion by the common reading rules, leniently: a
// value that does not fit its field (a text field takes only a string; an integer field
// only a number whose value is whole within signed 64 bits, so 0.5 or 1e30 leave it 0
// and 1e3 gives 1000; a real field any number; Tags only an array, where a non-string
// element becomes ""; Info, Image and Stats only an object) leaves just that field
// empty. An entry that is not an object gives a Champion with every field empty. Fails
// only with "Unable to format champion into champion object" when `obj` holds a number
// that JSON cannot express (NaN or an infinity), which a value read from JSON never does.
[[nodiscard]] std::expected<Champion, Error> BuildChampion(const json::Value& obj);

// Reads the first JSON value of a champion-list answer by the common reading rules;
// whatever follows is ignored. Fails with the reader's description for malformed JSON
// or a value of another type ("data" must be an object or null; the three labels
// strings or null).
[[nodiscard]] std::expected<ChampionListUnformatted, Error> ReadChampionList(std::string_view body);

}  // namespace lumo::datadragon::models
