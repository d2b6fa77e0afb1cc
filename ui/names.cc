#include "ui/names.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>

#include "constants/constants.h"

namespace lumo::ui {
namespace {

using datadragon::models::Champion;
using datadragon::models::ChampionMap;

// The largest number of edits between a typed name and a suggested one.
constexpr std::size_t maxEdits = 2;
constexpr std::size_t maxSuggestions = 3;

// The code points of `text`; bytes that are not UTF-8 are skipped.
std::u32string codePoints(std::string_view text) {
  std::u32string out;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n < 0) {
      n = 1;
    } else {
      out.push_back(static_cast<char32_t>(cp));
    }
    p += n;
    left -= n;
  }
  return out;
}

std::string utf8(const std::u32string& text) {
  std::string out;
  for (char32_t cp : text) {
    std::array<utf8proc_uint8_t, 4> buf;
    utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf.data());
    out.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
  }
  return out;
}

// `text` composed and case-folded, as code points.
std::u32string caseFold(std::string_view text) {
  std::string valid = utf8(codePoints(text));
  utf8proc_uint8_t* mapped = nullptr;
  utf8proc_ssize_t n = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
      static_cast<utf8proc_ssize_t>(valid.size()), &mapped,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  // utf8proc allocates the result with malloc.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, &std::free);
  if (n < 0) {
    return codePoints(valid);
  }
  return codePoints(
      std::string_view(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(n)));
}

std::u32string fold(std::string_view text) {
  std::u32string out;
  for (char32_t cp : caseFold(text)) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
      case UTF8PROC_CATEGORY_LU:
      case UTF8PROC_CATEGORY_LL:
      case UTF8PROC_CATEGORY_LT:
      case UTF8PROC_CATEGORY_LM:
      case UTF8PROC_CATEGORY_LO:
      case UTF8PROC_CATEGORY_ND:
        out.push_back(cp);
        break;
      default:
        break;
    }
  }
  return out;
}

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

bool isDefault(std::string_view typed) {
  return std::ranges::equal(typed, constants::defaultEntry, [](char x, char y) {
    return (x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x) == y;
  });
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
      out.emplace(champion.Name, Folded{fold(champion.Name), fold(champion.ID)});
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

std::string FoldName(std::string_view text) {
  return utf8(fold(text));
}

ResolvedName ResolveName(std::string_view typed, const ChampionMap* champions) {
  if (isDefault(typed)) {
    return ResolvedName{NameKind_DEFAULT, std::string(constants::defaultEntry), {}};
  }
  if (champions == nullptr || champions->empty()) {
    return ResolvedName{NameKind_UNCHECKED, std::string(typed), {}};
  }
  std::map<std::string, Folded> folded = foldedChampions(*champions);
  std::u32string caseless = caseFold(typed);
  std::vector<std::string> exact;
  for (const auto& [name, f] : folded) {
    if (caseFold(name) == caseless) {
      exact.push_back(name);
    }
  }
  if (exact.size() == 1) {
    return ResolvedName{NameKind_CHAMPION, exact.front(), {}};
  }
  std::u32string foldedTyped = fold(typed);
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
