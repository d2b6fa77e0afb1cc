// How a name typed on the console is matched to a champion of the static data, so that
// "kaisa", "KAI'SA" and "Kai Sa" all name the entry that champion select reads.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "datadragon/models/championmap.h"

namespace lumo::champdata {

// What a typed name names.
enum NameKind : int {
  // The default entry ("default" in any mix of ASCII letter case).
  NameKind_DEFAULT = 0,
  // One champion; the entry is that champion's `Name`.
  NameKind_CHAMPION = 1,
  // No champion data is at hand; the entry is the typed text as it stands.
  NameKind_UNCHECKED = 2,
  // No single champion matches; nothing is named.
  NameKind_UNKNOWN = 3,
};

struct ResolvedName {
  NameKind kind = NameKind_UNKNOWN;
  // The entry's name; empty for NameKind_UNKNOWN.
  std::string entry;
  // For NameKind_UNKNOWN: up to three champion names close to the typed one, closest
  // first (fewest edits, a name that starts with the input counting as one edit),
  // then by their bytes.
  std::vector<std::string> suggestions;

  bool operator==(const ResolvedName&) const = default;
};

// Resolves `typed`, a console line without its line end and its double quotes.
// `champions` is the champion data at hand, or nullptr (an empty map counts as none).
// With data: a champion whose `Name` equals `typed` ignoring letter case
// (text::CaseFold) wins; otherwise the champion whose folded `Name` or folded `ID`
// (text::FoldName) equals the folded `typed`, when there is exactly one. Champions
// without a name take no part. Suggestions are the champions whose folded name or id
// starts with the folded `typed` or lies at most two edits (insert, delete, replace a
// character) from it; an input that folds to nothing gets none. An input longer than
// 1 KiB names no champion and gets no suggestions. Pure: touches nothing outside.
ResolvedName ResolveName(std::string_view typed, const datadragon::models::ChampionMap* champions);

// The champions of one champion list by the forms a typed name is matched in, folded
// once, for resolving many names against the same list. Keeps no reference to the list.
class ChampionNames {
 public:
  // `champions` as for ResolveName.
  explicit ChampionNames(const datadragon::models::ChampionMap* champions);

  // ResolveName(typed, champions).
  ResolvedName Resolve(std::string_view typed) const;
  // ResolveName(typed, champions) without suggestions: the same kind and entry, and no
  // search for close names when none matches. Folds `typed` and looks it up, never
  // comparing it with each champion: for asking about each of the store's many names.
  ResolvedName ResolveExact(std::string_view typed) const;

 private:
  // A champion's folded name and id.
  struct Folded {
    std::u32string name;
    std::u32string id;
  };

  // The champions named `typed` (folded) closely, closest first; at most three.
  std::vector<std::string> suggestionsFor(const std::u32string& typed) const;

  // Whether there is champion data.
  bool checked = false;
  // The champions by name; a name given twice counts once.
  std::map<std::string, Folded> folded;
  // The names by their case-folded form, and by each folded name and id not empty.
  std::map<std::u32string, std::vector<std::string>> byCaseFold;
  std::map<std::u32string, std::vector<std::string>> byFoldedForm;
};

}  // namespace lumo::champdata
