#include "datadragon/models/championmap.h"

#include <simdjson.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "json/text.h"

namespace lumo::datadragon::models {

std::expected<ChampionMap, Error> BuildChampionMap(const ChampionListUnformatted& list) {
  ChampionMap champions;
  for (const auto& [member, value] : list.Data) {
    std::expected<Champion, Error> champion = BuildChampion(value);
    if (!champion) {
      return std::unexpected(champion.error());
    }
    std::string key = champion->Key;
    champions.insert_or_assign(std::move(key), std::move(*champion));
  }
  return champions;
}

std::expected<ChampionList, Error> BuildChampionList(const ChampionListUnformatted& list) {
  auto champions = BuildChampionMap(list);
  if (!champions) {
    return std::unexpected(champions.error());
  }
  return ChampionList{list.Type, list.Format, list.Version, std::move(*champions)};
}

std::expected<ChampionList, Error> ReadChampionMap(std::string_view body) {
  if (std::optional<ChampionList> list = ReadChampionListFromTree(body)) {
    return std::move(*list);
  }
  auto list = ReadChampionList(body);
  if (!list) {
    return std::unexpected(list.error());
  }
  return BuildChampionList(*list);
}

namespace {

namespace dom = simdjson::dom;

// The quick way reads these documents only: a larger one, or a deeper one, is left to
// the two steps (whose reader keeps no tree of a document beyond a mebibyte, and
// refuses nesting deeper than 1000 levels).
constexpr size_t maxTreeBytes = size_t{1} << 20;
constexpr size_t maxTreeDepth = 256;

// One read over the tree. `unsure` ends it: the two steps read the document instead.
struct TreeRead {
  std::string_view text;
  std::optional<bool> minusZero;  // whether `text` may hold -0; found when first needed
  bool unsure = false;
};

// The lenient reads of the champion's fields, each as the conversion of a generic value
// copied from the tree reads it: a value of another type, and null, leave the field.

void readField(dom::element e, std::string& out, TreeRead&) {
  std::string_view s;
  if (e.get_string().get(s) == simdjson::SUCCESS) {
    out.assign(s);
  }
}

// A number is held as a double first, then taken when its value is whole within signed
// 64 bits.
void readField(dom::element e, int64_t& out, TreeRead&) {
  double v = 0;
  if (e.is_number() && e.get_double().get(v) == simdjson::SUCCESS && v >= -9223372036854775808.0 &&
      v < 9223372036854775808.0 && static_cast<double>(static_cast<int64_t>(v)) == v) {
    out = static_cast<int64_t>(v);
  }
}

void readField(dom::element e, double& out, TreeRead& t) {
  double v = 0;
  if (!e.is_number() || e.get_double().get(v) != simdjson::SUCCESS) {
    return;
  }
  if (v == 0 && e.is_int64()) {
    if (!t.minusZero) {
      t.minusZero = json::detail::MayHoldMinusZero(t.text);
    }
    if (*t.minusZero) {
      t.unsure = true;
      return;
    }
  }
  out = v;
}

void readField(dom::element e, std::vector<std::string>& out, TreeRead& t) {
  dom::array array;
  if (e.get_array().get(array) != simdjson::SUCCESS) {
    return;
  }
  std::vector<std::string> list;
  list.reserve(array.size());
  for (dom::element element : array) {
    readField(element, list.emplace_back(), t);
  }
  out = std::move(list);
}

template <typename R>
struct TreeField {
  std::string_view key;
  void (*read)(dom::element e, R& record, TreeRead& t);
};

template <auto M>
struct TreeMember;
template <typename R, typename T, T R::*M>
struct TreeMember<M> {
  static void read(dom::element e, R& record, TreeRead& t) { readField(e, record.*M, t); }
};
template <auto M>
constexpr auto treeMember = &TreeMember<M>::read;

// The field whose key `name` is exactly; -1 for a name that matches no key in any way,
// and -2, with `unsure` set, for one that may match a key ignoring letter case. Members
// mostly come in the order of the fields: the field `next` is tried first.
template <typename R, size_t N>
int fieldOf(std::string_view name, const TreeField<R> (&fields)[N], size_t next, TreeRead& t) {
  if (next < N && json::detail::sameBytes(fields[next].key, name)) {
    return static_cast<int>(next);
  }
  for (size_t i = 0; i < N; ++i) {
    if (json::detail::sameBytes(fields[i].key, name)) {
      return static_cast<int>(i);
    }
  }
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      t.unsure = true;
      return -2;
    }
  }
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; };
  for (const TreeField<R>& f : fields) {
    if (f.key.size() == name.size() &&
        std::equal(name.begin(), name.end(), f.key.begin(),
                   [&](char a, char b) { return lower(a) == lower(b); })) {
      t.unsure = true;
      return -2;
    }
  }
  return -1;
}

// Reads an object into `out` member by member, in document order; anything but an
// object leaves `out` as it is.
template <typename R, size_t N>
void readObject(dom::element e, R& out, const TreeField<R> (&fields)[N], TreeRead& t) {
  dom::object object;
  if (e.get_object().get(object) != simdjson::SUCCESS) {
    return;
  }
  size_t next = 0;
  for (dom::key_value_pair member : object) {
    int i = fieldOf(member.key, fields, next, t);
    if (t.unsure) {
      return;
    }
    if (i >= 0) {
      next = static_cast<size_t>(i) + 1;
      fields[i].read(member.value, out, t);
    }
  }
}

void readField(dom::element e, ChampionInfo& out, TreeRead& t) {
  static constexpr TreeField<ChampionInfo> fields[] = {
      {"attack", treeMember<&ChampionInfo::Attack>},
      {"defense", treeMember<&ChampionInfo::Defense>},
      {"magic", treeMember<&ChampionInfo::Magic>},
      {"difficulty", treeMember<&ChampionInfo::Difficulty>},
  };
  readObject(e, out, fields, t);
}

void readField(dom::element e, ChampionImage& out, TreeRead& t) {
  static constexpr TreeField<ChampionImage> fields[] = {
      {"full", treeMember<&ChampionImage::Full>},   {"sprite", treeMember<&ChampionImage::Sprite>},
      {"group", treeMember<&ChampionImage::Group>}, {"x", treeMember<&ChampionImage::X>},
      {"y", treeMember<&ChampionImage::Y>},         {"w", treeMember<&ChampionImage::W>},
      {"h", treeMember<&ChampionImage::H>},
  };
  readObject(e, out, fields, t);
}

void readField(dom::element e, ChampionStats& out, TreeRead& t) {
  static constexpr TreeField<ChampionStats> fields[] = {
      {"hp", treeMember<&ChampionStats::Hp>},
      {"hpperlevel", treeMember<&ChampionStats::Hpperlevel>},
      {"mp", treeMember<&ChampionStats::Mp>},
      {"mpperlevel", treeMember<&ChampionStats::Mpperlevel>},
      {"movespeed", treeMember<&ChampionStats::Movespeed>},
      {"armor", treeMember<&ChampionStats::Armor>},
      {"armorperlevel", treeMember<&ChampionStats::Armorperlevel>},
      {"spellblock", treeMember<&ChampionStats::Spellblock>},
      {"spellblockperlevel", treeMember<&ChampionStats::Spellblockperlevel>},
      {"attackrange", treeMember<&ChampionStats::Attackrange>},
      {"hpregen", treeMember<&ChampionStats::Hpregen>},
      {"hpregenperlevel", treeMember<&ChampionStats::Hpregenperlevel>},
      {"mpregen", treeMember<&ChampionStats::Mpregen>},
      {"mpregenperlevel", treeMember<&ChampionStats::Mpregenperlevel>},
      {"crit", treeMember<&ChampionStats::Crit>},
      {"critperlevel", treeMember<&ChampionStats::Critperlevel>},
      {"attackdamage", treeMember<&ChampionStats::Attackdamage>},
      {"attackdamageperlevel", treeMember<&ChampionStats::Attackdamageperlevel>},
      {"attackspeedperlevel", treeMember<&ChampionStats::Attackspeedperlevel>},
      {"attackspeed", treeMember<&ChampionStats::Attackspeed>},
  };
  readObject(e, out, fields, t);
}

void readField(dom::element e, Champion& out, TreeRead& t) {
  static constexpr TreeField<Champion> fields[] = {
      {"version", treeMember<&Champion::Version>}, {"id", treeMember<&Champion::ID>},
      {"key", treeMember<&Champion::Key>},         {"name", treeMember<&Champion::Name>},
      {"title", treeMember<&Champion::Title>},     {"blurb", treeMember<&Champion::Blurb>},
      {"info", treeMember<&Champion::Info>},       {"image", treeMember<&Champion::Image>},
      {"tags", treeMember<&Champion::Tags>},       {"partype", treeMember<&Champion::Partype>},
      {"stats", treeMember<&Champion::Stats>},
  };
  readObject(e, out, fields, t);
}

// The document's labels are read strictly: anything but a string or null is an error
// the two steps describe.
void readLabel(dom::element e, std::string& out, TreeRead& t) {
  if (!e.is_null() && !e.is_string()) {
    t.unsure = true;
    return;
  }
  readField(e, out, t);
}

// The entries of Data by name, as a map of names to values keeps them: of a name met
// twice (in one "data" object or in two) the last value stays.
using Entries = std::map<std::string_view, dom::element>;

void readData(dom::element e, Entries& out, TreeRead& t) {
  dom::object object;
  if (e.is_null()) {
    return;
  }
  if (e.get_object().get(object) != simdjson::SUCCESS) {
    t.unsure = true;
    return;
  }
  for (dom::key_value_pair member : object) {
    out.insert_or_assign(member.key, member.value);
  }
}

}  // namespace

std::optional<ChampionList> ReadChampionListFromTree(std::string_view body) {
  // The usual answer: one value and white space around it, starting with an ASCII
  // character (the parser may pass over a byte-order mark).
  while (!body.empty() && json::detail::isSpace(body.front())) {
    body.remove_prefix(1);
  }
  while (!body.empty() && json::detail::isSpace(body.back())) {
    body.remove_suffix(1);
  }
  if (body.empty() || static_cast<unsigned char>(body.front()) >= 0x80 ||
      body.size() > maxTreeBytes) {
    return std::nullopt;
  }
  dom::parser parser;
  dom::object root;
  if (parser.allocate(body.size(), maxTreeDepth) != simdjson::SUCCESS ||
      parser.parse(body.data(), body.size()).get_object().get(root) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  TreeRead t{body, std::nullopt, false};
  ChampionList list;
  Entries entries;
  for (dom::key_value_pair member : root) {
    static constexpr std::string_view keys[] = {"type", "format", "version", "data"};
    static constexpr TreeField<ChampionList> labels[] = {
        {keys[0], nullptr}, {keys[1], nullptr}, {keys[2], nullptr}, {keys[3], nullptr}};
    switch (fieldOf(member.key, labels, 0, t)) {
      case 0:
        readLabel(member.value, list.Type, t);
        break;
      case 1:
        readLabel(member.value, list.Format, t);
        break;
      case 2:
        readLabel(member.value, list.Version, t);
        break;
      case 3:
        readData(member.value, entries, t);
        break;
      default:
        break;
    }
    if (t.unsure) {
      return std::nullopt;
    }
  }
  for (const auto& [name, value] : entries) {
    Champion champion;
    readField(value, champion, t);
    if (t.unsure) {
      return std::nullopt;
    }
    std::string key = champion.Key;
    list.Champions.insert_or_assign(std::move(key), std::move(champion));
  }
  return list;
}

}  // namespace lumo::datadragon::models
