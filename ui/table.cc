/*
 * Renders one entry's bindings as a text table. KeyBindingsTable fills a grid of cell texts from
 * keybindings::slots, with one row per cast mode and one column per spell. It sizes each column to
 * its widest cell and the label column to its longest label, then appendRow writes the header and
 * the seven rows. displayWidth counts widths in terminal columns, not bytes, so cells with
 * multi-byte or wide characters stay aligned.
 */
#include "ui/table.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lumo::ui {
namespace {

using keybindings::castModes;
using keybindings::spells;

// Put before every cell, the first included, so the label column and the Q column are two blanks
// apart.
constexpr std::string_view gap = "  ";

constexpr std::array<std::string_view, spells> spellNames = {"Q", "W", "E", "R"};
// The rows' labels, in CastMode order.
constexpr std::array<std::string_view, castModes> modeLabels = {
    "cast",
    "normal cast",
    "self cast",
    "smart cast",
    "smart cast with indicator",
    "smart + self cast",
    "smart + self cast with indicator",
};

// A binding for which ShownText gives no value prints as "-".
std::string cellOf(const keybindings::Binding& binding) {
  std::optional<std::string> shown = binding.ShownText();
  return shown ? std::move(*shown) : std::string("-");
}

// The columns that `text` takes on a terminal. Requires: `text` is valid UTF-8, as
// Printable's result is.
std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    // A byte that starts no valid sequence is stepped over alone and counted as U+FFFD, so the
    // loop always advances.
    if (n <= 0) {
      n = 1;
      cp = 0xFFFD;
    }
    // Clamped at zero so that a code point with a negative width cannot lower the total.
    width += static_cast<std::size_t>(std::max(utf8proc_charwidth(cp), 0));
    p += n;
    left -= n;
  }
  return width;
}

void appendRow(std::string& out, std::string_view label, std::size_t labelWidth,
               const std::array<std::string, spells>& cells,
               const std::array<std::size_t, spells>& widths) {
  std::string row(label);
  // Unsigned padding: the width passed must be at least the text's own width. KeyBindingsTable's
  // maxima give that, since every width is a maximum over the texts of its column.
  row.append(labelWidth - displayWidth(label), ' ');
  for (std::size_t s = 0; s < spells; ++s) {
    row += gap;
    row += cells[s];
    row.append(widths[s] - displayWidth(cells[s]), ' ');
  }
  // Drops the last cell's padding: a "-" in the R column leaves no blanks after it. If the row
  // were all blanks, npos + 1 wraps to 0 and the whole row goes.
  row.erase(row.find_last_not_of(' ') + 1);
  out += row;
  out += '\n';
}

}  // namespace

std::string KeyBindingsTable(const keybindings::KeyBindings& keyBindings) {
  std::array<std::array<std::string, spells>, castModes> cells;
  for (const keybindings::Slot& slot : keybindings::slots) {
    // slot.spell counts from 1 (Q is 1), so it is shifted to a zero-based column; each slot's
    // member pointer picks its binding out of GameEvents.
    cells[slot.mode][static_cast<std::size_t>(slot.spell - 1)] =
        cellOf(keyBindings.GameEvents.*slot.field);
  }
  std::array<std::size_t, spells> widths{};
  for (std::size_t s = 0; s < spells; ++s) {
    // A column is never narrower than its header letter.
    widths[s] = spellNames[s].size();
  }
  std::size_t labelWidth = 0;
  for (std::size_t m = 0; m < castModes; ++m) {
    // Labels are ASCII, so bytes equal columns; the longest, "smart + self cast with indicator",
    // gives 32.
    labelWidth = std::max(labelWidth, modeLabels[m].size());
    for (std::size_t s = 0; s < spells; ++s) {
      widths[s] = std::max(widths[s], displayWidth(cells[m][s]));
    }
  }
  std::string out;
  std::array<std::string, spells> header;
  for (std::size_t s = 0; s < spells; ++s) {
    header[s] = std::string(spellNames[s]);
  }
  // The header row has an empty label, padded to the label column.
  appendRow(out, "", labelWidth, header, widths);
  for (std::size_t m = 0; m < castModes; ++m) {
    appendRow(out, modeLabels[m], labelWidth, cells[m], widths);
  }
  return out;
}

}  // namespace lumo::ui
