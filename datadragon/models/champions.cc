#include "datadragon/models/champions.h"

#include "json/record.h"

namespace lumo::datadragon::models {

// The record readers live in this namespace, where json::ReadMember and
// json::ReadDocument find them by the record's type.

static void Read(json::Decoder& d, json::Input& in, ChampionListUnformatted& r) {
  static constexpr json::Field<ChampionListUnformatted> fields[] = {
      {"type", json::ReadMember<&ChampionListUnformatted::Type>},
      {"format", json::ReadMember<&ChampionListUnformatted::Format>},
      {"version", json::ReadMember<&ChampionListUnformatted::Version>},
      {"data", json::ReadMember<&ChampionListUnformatted::Data>},
  };
  json::ReadObject(d, in, r, fields);
}

static void Read(json::Decoder& d, json::Input& in, ChampionInfo& r) {
  static constexpr json::Field<ChampionInfo> fields[] = {
      {"attack", json::ReadMember<&ChampionInfo::Attack>},
      {"defense", json::ReadMember<&ChampionInfo::Defense>},
      {"magic", json::ReadMember<&ChampionInfo::Magic>},
      {"difficulty", json::ReadMember<&ChampionInfo::Difficulty>},
  };
  json::ReadObject(d, in, r, fields);
}

static void Read(json::Decoder& d, json::Input& in, ChampionImage& r) {
  static constexpr json::Field<ChampionImage> fields[] = {
      {"full", json::ReadMember<&ChampionImage::Full>},
      {"sprite", json::ReadMember<&ChampionImage::Sprite>},
      {"group", json::ReadMember<&ChampionImage::Group>},
      {"x", json::ReadMember<&ChampionImage::X>},
      {"y", json::ReadMember<&ChampionImage::Y>},
      {"w", json::ReadMember<&ChampionImage::W>},
      {"h", json::ReadMember<&ChampionImage::H>},
  };
  json::ReadObject(d, in, r, fields);
}

static void Read(json::Decoder& d, json::Input& in, ChampionStats& r) {
  static constexpr json::Field<ChampionStats> fields[] = {
      {"hp", json::ReadMember<&ChampionStats::Hp>},
      {"hpperlevel", json::ReadMember<&ChampionStats::Hpperlevel>},
      {"mp", json::ReadMember<&ChampionStats::Mp>},
      {"mpperlevel", json::ReadMember<&ChampionStats::Mpperlevel>},
      {"movespeed", json::ReadMember<&ChampionStats::Movespeed>},
      {"armor", json::ReadMember<&ChampionStats::Armor>},
      {"armorperlevel", json::ReadMember<&ChampionStats::Armorperlevel>},
      {"spellblock", json::ReadMember<&ChampionStats::Spellblock>},
      {"spellblockperlevel", json::ReadMember<&ChampionStats::Spellblockperlevel>},
      {"attackrange", json::ReadMember<&ChampionStats::Attackrange>},
      {"hpregen", json::ReadMember<&ChampionStats::Hpregen>},
      {"hpregenperlevel", json::ReadMember<&ChampionStats::Hpregenperlevel>},
      {"mpregen", json::ReadMember<&ChampionStats::Mpregen>},
      {"mpregenperlevel", json::ReadMember<&ChampionStats::Mpregenperlevel>},
      {"crit", json::ReadMember<&ChampionStats::Crit>},
      {"critperlevel", json::ReadMember<&ChampionStats::Critperlevel>},
      {"attackdamage", json::ReadMember<&ChampionStats::Attackdamage>},
      {"attackdamageperlevel", json::ReadMember<&ChampionStats::Attackdamageperlevel>},
      {"attackspeedperlevel", json::ReadMember<&ChampionStats::Attackspeedperlevel>},
      {"attackspeed", json::ReadMember<&ChampionStats::Attackspeed>},
  };
  json::ReadObject(d, in, r, fields);
}

static void Read(json::Decoder& d, json::Input& in, Champion& r) {
  static constexpr json::Field<Champion> fields[] = {
      {"version", json::ReadMember<&Champion::Version>},
      {"id", json::ReadMember<&Champion::ID>},
      {"key", json::ReadMember<&Champion::Key>},
      {"name", json::ReadMember<&Champion::Name>},
      {"title", json::ReadMember<&Champion::Title>},
      {"blurb", json::ReadMember<&Champion::Blurb>},
      {"info", json::ReadMember<&Champion::Info>},
      {"image", json::ReadMember<&Champion::Image>},
      {"tags", json::ReadMember<&Champion::Tags>},
      {"partype", json::ReadMember<&Champion::Partype>},
      {"stats", json::ReadMember<&Champion::Stats>},
  };
  json::ReadObject(d, in, r, fields);
}

std::expected<ChampionListUnformatted, Error> ReadChampionList(std::string_view body) {
  return json::ReadDocument<ChampionListUnformatted>(body, json::Extent_FIRST_VALUE,
                                                     "ChampionListUnformatted");
}

std::expected<Champion, Error> BuildChampion(const json::Value& obj) {
  auto champion = json::ConvertValue<Champion>(obj, "Champion", json::Strictness_LENIENT);
  if (!champion) {
    return std::unexpected(Error{"Unable to format champion into champion object"});
  }
  return champion;
}

}  // namespace lumo::datadragon::models
