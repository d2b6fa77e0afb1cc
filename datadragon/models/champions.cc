#include "datadragon/models/champions.h"

#include <cmath>

#include "json/record.h"

namespace lumo::datadragon::models {

// Strict readers of the list document, by the common reading rules.

static void Read(json::Decoder& d, json::Input& in, ChampionListUnformatted& r) {
  static constexpr json::Field<ChampionListUnformatted> fields[] = {
      {"type", json::ReadMember<&ChampionListUnformatted::Type>},
      {"format", json::ReadMember<&ChampionListUnformatted::Format>},
      {"version", json::ReadMember<&ChampionListUnformatted::Version>},
      {"data", json::ReadMember<&ChampionListUnformatted::Data>},
  };
  json::ReadObject(d, in, r, fields);
}

std::expected<ChampionListUnformatted, Error> ReadChampionList(std::string_view body) {
  return json::ReadDocument<ChampionListUnformatted>(body, json::Extent_FIRST_VALUE,
                                                     "ChampionListUnformatted");
}

// Lenient readers of one entry: a value that does not fit leaves its field as it is.

namespace {

void take(const json::Value& v, std::string& out) {
  if (v.kind == json::Value::Kind_STRING) {
    out = v.text;
  }
}

void take(const json::Value& v, int64_t& out) {
  // Whole numbers in [-2^63, 2^63); every such double converts exactly.
  if (v.kind == json::Value::Kind_NUMBER && std::trunc(v.number) == v.number &&
      v.number >= -9223372036854775808.0 && v.number < 9223372036854775808.0) {
    out = static_cast<int64_t>(v.number);
  }
}

void take(const json::Value& v, double& out) {
  if (v.kind == json::Value::Kind_NUMBER) {
    out = v.number;
  }
}

void take(const json::Value& v, std::vector<std::string>& out) {
  if (v.kind != json::Value::Kind_ARRAY) {
    return;
  }
  out.assign(v.array.size(), std::string());
  for (size_t i = 0; i < v.array.size(); ++i) {
    take(v.array[i], out[i]);
  }
}

template <typename R>
struct LenientField {
  std::string_view key;
  void (*take)(const json::Value& v, R& record);
};

template <auto M>
struct MemberTaker;
template <typename R, typename T, T R::*M>
struct MemberTaker<M> {
  static void take(const json::Value& v, R& record);
};

template <auto M>
constexpr auto takeMember = &MemberTaker<M>::take;

// Applies the members of object `v` in their order, each to the field its key matches.
template <typename R, size_t N>
void takeRecord(const json::Value& v, R& out, const LenientField<R> (&fields)[N]) {
  if (v.kind != json::Value::Kind_OBJECT) {
    return;
  }
  std::string_view keys[N];
  for (size_t i = 0; i < N; ++i) {
    keys[i] = fields[i].key;
  }
  for (const json::Member& m : v.object) {
    int i = json::MatchKey(m.name, keys);
    if (i >= 0) {
      fields[i].take(m.value, out);
    }
  }
}

void take(const json::Value& v, ChampionInfo& out) {
  static constexpr LenientField<ChampionInfo> fields[] = {
      {"attack", takeMember<&ChampionInfo::Attack>},
      {"defense", takeMember<&ChampionInfo::Defense>},
      {"magic", takeMember<&ChampionInfo::Magic>},
      {"difficulty", takeMember<&ChampionInfo::Difficulty>},
  };
  takeRecord(v, out, fields);
}

void take(const json::Value& v, ChampionImage& out) {
  static constexpr LenientField<ChampionImage> fields[] = {
      {"full", takeMember<&ChampionImage::Full>},   {"sprite", takeMember<&ChampionImage::Sprite>},
      {"group", takeMember<&ChampionImage::Group>}, {"x", takeMember<&ChampionImage::X>},
      {"y", takeMember<&ChampionImage::Y>},         {"w", takeMember<&ChampionImage::W>},
      {"h", takeMember<&ChampionImage::H>},
  };
  takeRecord(v, out, fields);
}

void take(const json::Value& v, ChampionStats& out) {
  static constexpr LenientField<ChampionStats> fields[] = {
      {"hp", takeMember<&ChampionStats::Hp>},
      {"hpperlevel", takeMember<&ChampionStats::Hpperlevel>},
      {"mp", takeMember<&ChampionStats::Mp>},
      {"mpperlevel", takeMember<&ChampionStats::Mpperlevel>},
      {"movespeed", takeMember<&ChampionStats::Movespeed>},
      {"armor", takeMember<&ChampionStats::Armor>},
      {"armorperlevel", takeMember<&ChampionStats::Armorperlevel>},
      {"spellblock", takeMember<&ChampionStats::Spellblock>},
      {"spellblockperlevel", takeMember<&ChampionStats::Spellblockperlevel>},
      {"attackrange", takeMember<&ChampionStats::Attackrange>},
      {"hpregen", takeMember<&ChampionStats::Hpregen>},
      {"hpregenperlevel", takeMember<&ChampionStats::Hpregenperlevel>},
      {"mpregen", takeMember<&ChampionStats::Mpregen>},
      {"mpregenperlevel", takeMember<&ChampionStats::Mpregenperlevel>},
      {"crit", takeMember<&ChampionStats::Crit>},
      {"critperlevel", takeMember<&ChampionStats::Critperlevel>},
      {"attackdamage", takeMember<&ChampionStats::Attackdamage>},
      {"attackdamageperlevel", takeMember<&ChampionStats::Attackdamageperlevel>},
      {"attackspeedperlevel", takeMember<&ChampionStats::Attackspeedperlevel>},
      {"attackspeed", takeMember<&ChampionStats::Attackspeed>},
  };
  takeRecord(v, out, fields);
}

void take(const json::Value& v, Champion& out) {
  static constexpr LenientField<Champion> fields[] = {
      {"version", takeMember<&Champion::Version>}, {"id", takeMember<&Champion::ID>},
      {"key", takeMember<&Champion::Key>},         {"name", takeMember<&Champion::Name>},
      {"title", takeMember<&Champion::Title>},     {"blurb", takeMember<&Champion::Blurb>},
      {"info", takeMember<&Champion::Info>},       {"image", takeMember<&Champion::Image>},
      {"tags", takeMember<&Champion::Tags>},       {"partype", takeMember<&Champion::Partype>},
      {"stats", takeMember<&Champion::Stats>},
  };
  takeRecord(v, out, fields);
}

template <typename R, typename T, T R::*M>
void MemberTaker<M>::take(const json::Value& v, R& record) {
  models::take(v, record.*M);
}

// Whether `v` can be written as JSON text: numbers are finite.
bool writable(const json::Value& v) {
  switch (v.kind) {
    case json::Value::Kind_NUMBER:
      return std::isfinite(v.number);
    case json::Value::Kind_ARRAY:
      for (const json::Value& e : v.array) {
        if (!writable(e)) {
          return false;
        }
      }
      return true;
    case json::Value::Kind_OBJECT:
      for (const json::Member& m : v.object) {
        if (!writable(m.value)) {
          return false;
        }
      }
      return true;
    default:
      return true;
  }
}

}  // namespace

std::expected<Champion, Error> BuildChampion(const json::Value& obj) {
  if (!writable(obj)) {
    return std::unexpected(Error{"Unable to format champion into champion object"});
  }
  Champion champion;
  take(obj, champion);
  return champion;
}

}  // namespace lumo::datadragon::models
