#include "champdata/names.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "constants/constants.h"
#include "text/case.h"

namespace lumo::champdata {
namespace {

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

}  // namespace

// The longest typed name that is compared with the champions, in bytes.
constexpr std::size_t maxTypedName = 1024;

ChampionNames::ChampionNames(const ChampionMap* champions)
    : checked(champions != nullptr && !champions->empty()) {
  if (!checked) {
    return;
  }
  for (const auto& [key, champion] : *champions) {
    if (champion.Name.empty()) {
      continue;
    }
    auto [at, added] = folded.emplace(
        champion.Name, Folded{text::FoldName(champion.Name), text::FoldName(champion.ID)});
    if (!added) {
      continue;
    }
    const Folded& f = at->second;
    byCaseFold[text::CaseFold(champion.Name)].push_back(champion.Name);
    if (!f.name.empty()) {
      byFoldedForm[f.name].push_back(champion.Name);
    }
    if (!f.id.empty() && f.id != f.name) {
      byFoldedForm[f.id].push_back(champion.Name);
    }
  }
}

std::vector<std::string> ChampionNames::suggestionsFor(const std::u32string& typed) const {
  if (typed.empty()) {
    return {};
  }
  std::vector<std::tuple<std::size_t, std::string>> close;
  for (const auto& [name, f] : folded) {
    bool prefix = false;
    std::size_t edits = maxEdits + 1;
    for (const std::u32string* form : {&f.name, &f.id}) {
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

ResolvedName ChampionNames::ResolveExact(std::string_view typed) const {
  if (text::EqualAsciiFold(typed, constants::defaultEntry)) {
    return ResolvedName{NameKind_DEFAULT, std::string(constants::defaultEntry), {}};
  }
  if (!checked) {
    return ResolvedName{NameKind_UNCHECKED, std::string(typed), {}};
  }
  // Far longer than any champion's name: nothing to fold or compare (a typed line may
  // be megabytes long).
  if (typed.size() > maxTypedName) {
    return ResolvedName{NameKind_UNKNOWN, "", {}};
  }
  // A name equal ignoring letter case wins; else a folded name or id, each only when
  // exactly one champion has it.
  auto exact = byCaseFold.find(text::CaseFold(typed));
  if (exact != byCaseFold.end() && exact->second.size() == 1) {
    return ResolvedName{NameKind_CHAMPION, exact->second.front(), {}};
  }
  auto loose = byFoldedForm.find(text::FoldName(typed));
  if (loose != byFoldedForm.end() && loose->second.size() == 1) {
    return ResolvedName{NameKind_CHAMPION, loose->second.front(), {}};
  }
  return ResolvedName{NameKind_UNKNOWN, "", {}};
}

ResolvedName ChampionNames::Resolve(std::string_view typed) const {
  ResolvedName resolved = ResolveExact(typed);
  if (resolved.kind == NameKind_UNKNOWN && typed.size() <= maxTypedName) {
    resolved.suggestions = suggestionsFor(text::FoldName(typed));
  }
  return resolved;
}

ResolvedName ResolveName(std::string_view typed, const ChampionMap* champions) {
  return ChampionNames(champions).Resolve(typed);
}

}  // namespace lumo::champdata
