#include "ui/names.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "constants/constants.h"
#include "text/case.h"

namespace lumo::ui {
namespace {

using datadragon::models::Champion;
using datadragon::models::ChampionMap;

// The largest number of edits between a typed name and a suggested one.
constexpr std::size_t maxEdits = 2;
constexpr std::size_t maxSuggestions = 3;

// The edit distance of `a` and `b` (Levenshtein), or maxEdits + 1 when it is larger.
std::size_t editDistance(const std::u32string& a, const std::u32string& b) {
  std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (gap > maxEdits) {
    return maxEdits + 1;
  }
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return std::min(row[b.size()], maxEdits + 1);
}

// A champion's folded name and id.
struct Folded {
  std::u32string name;
  std::u32string id;
};

// The champions by name; a name given twice counts once.
std::map<std::string, Folded> foldedChampions(const ChampionMap& champions) {
  std::map<std::string, Folded> out;
  for (const auto& [key, champion] : champions) {
    if (!champion.Name.empty()) {
      out.emplace(champion.Name,
                  Folded{text::FoldName(champion.Name), text::FoldName(champion.ID)});
    }
  }
  return out;
}

std::vector<std::string> suggestionsFor(const std::u32string& typed,
                                        const std::map<std::string, Folded>& champions) {
  if (typed.empty()) {
    return {};
  }
  std::vector<std::tuple<std::size_t, std::string>> close;
  for (const auto& [name, folded] : champions) {
    bool prefix = false;
    std::size_t edits = maxEdits + 1;
    for (const std::u32string* form : {&folded.name, &folded.id}) {
      if (!form->empty()) {
        prefix = prefix || form->starts_with(typed);
        edits = std::min(edits, editDistance(typed, *form));
      }
    }
    // A name that the input starts counts as one edit away, so that it comes before
    // short names that a few edits turn into the input.
    if (prefix) {
      edits = std::min<std::size_t>(edits, 1);
    }
    if (edits <= maxEdits) {
      close.emplace_back(edits, name);
    }
  }
  std::sort(close.begin(), close.end());
  std::vector<std::string> out;
  for (std::size_t i = 0; i < close.size() && i < maxSuggestions; ++i) {
    out.push_back(std::get<1>(close[i]));
  }
  return out;
}

}  // namespace

// The longest typed name that is compared with the champions, in bytes.
constexpr std::size_t maxTypedName = 1024;

ResolvedName ResolveName(std::string_view typed, const ChampionMap* champions) {
  if (text::EqualAsciiFold(typed, constants::defaultEntry)) {
    return ResolvedName{NameKind_DEFAULT, std::string(constants::defaultEntry), {}};
  }
  if (champions == nullptr || champions->empty()) {
    return ResolvedName{NameKind_UNCHECKED, std::string(typed), {}};
  }
  // Far longer than any champion's name: nothing to fold or compare (a typed line may
  // be megabytes long).
  if (typed.size() > maxTypedName) {
    return ResolvedName{NameKind_UNKNOWN, "", {}};
  }
  std::map<std::string, Folded> folded = foldedChampions(*champions);
  std::u32string caseless = text::CaseFold(typed);
  std::vector<std::string> exact;
  for (const auto& [name, f] : folded) {
    if (text::CaseFold(name) == caseless) {
      exact.push_back(name);
    }
  }
  if (exact.size() == 1) {
    return ResolvedName{NameKind_CHAMPION, exact.front(), {}};
  }
  std::u32string foldedTyped = text::FoldName(typed);
  std::vector<std::string> matches;
  for (const auto& [name, f] : folded) {
    if (!foldedTyped.empty() && (f.name == foldedTyped || f.id == foldedTyped)) {
      matches.push_back(name);
    }
  }
  if (matches.size() == 1) {
    return ResolvedName{NameKind_CHAMPION, matches.front(), {}};
  }
  return ResolvedName{NameKind_UNKNOWN, "", suggestionsFor(foldedTyped, folded)};
}

}  // namespace lumo::ui
