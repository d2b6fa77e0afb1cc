#include "ui/table.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "json/json.h"
#include "text/printable.h"

namespace lumo::ui {
namespace {

using keybindings::Binding;
using keybindings::GameEvents;

constexpr std::size_t spells = 4;
constexpr std::size_t modes = 7;
constexpr std::string_view gap = "  ";

constexpr std::array<std::string_view, spells> spellNames = {"Q", "W", "E", "R"};
constexpr std::array<std::string_view, modes> modeLabels = {
    "cast",
    "normal cast",
    "self cast",
    "smart cast",
    "smart cast with indicator",
    "smart + self cast",
    "smart + self cast with indicator",
};

using Slots = std::array<std::array<const Binding*, spells>, modes>;

Slots slotsOf(const GameEvents& e) {
  return Slots{{
      {&e.Cast1, &e.Cast2, &e.Cast3, &e.Cast4},
      {&e.NormalCast1, &e.NormalCast2, &e.NormalCast3, &e.NormalCast4},
      {&e.SelfCast1, &e.SelfCast2, &e.SelfCast3, &e.SelfCast4},
      {&e.SmartCast1, &e.SmartCast2, &e.SmartCast3, &e.SmartCast4},
      {&e.SmartCastWithIndicator1, &e.SmartCastWithIndicator2, &e.SmartCastWithIndicator3,
       &e.SmartCastWithIndicator4},
      {&e.SmartPlusSelfCast1, &e.SmartPlusSelfCast2, &e.SmartPlusSelfCast3, &e.SmartPlusSelfCast4},
      {&e.SmartPlusSelfCastWithIndicator1, &e.SmartPlusSelfCastWithIndicator2,
       &e.SmartPlusSelfCastWithIndicator3, &e.SmartPlusSelfCastWithIndicator4},
  }};
}

std::string cellOf(const Binding& binding) {
  if (binding.IsUnbound()) {
    return "-";
  }
  std::string raw = binding.MarshalJSON();
  std::expected<json::Value, Error> value = json::ReadValue(raw, json::Extent_WHOLE);
  std::string text = value && value->kind == json::Value::Kind_STRING
                         ? value->text
                         : raw.substr(1, raw.size() >= 2 ? raw.size() - 2 : 0);
  if (text.empty() || text == "null" || text == "[<Unbound>]") {
    return "-";
  }
  return text::Printable(text);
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
    if (n <= 0) {
      n = 1;
      cp = 0xFFFD;
    }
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
  row.append(labelWidth - displayWidth(label), ' ');
  for (std::size_t s = 0; s < spells; ++s) {
    row += gap;
    row += cells[s];
    row.append(widths[s] - displayWidth(cells[s]), ' ');
  }
  row.erase(row.find_last_not_of(' ') + 1);
  out += row;
  out += '\n';
}

}  // namespace

std::string KeyBindingsTable(const keybindings::KeyBindings& keyBindings) {
  Slots slots = slotsOf(keyBindings.GameEvents);
  std::array<std::array<std::string, spells>, modes> cells;
  std::array<std::size_t, spells> widths{};
  for (std::size_t s = 0; s < spells; ++s) {
    widths[s] = spellNames[s].size();
  }
  std::size_t labelWidth = 0;
  for (std::size_t m = 0; m < modes; ++m) {
    labelWidth = std::max(labelWidth, modeLabels[m].size());
    for (std::size_t s = 0; s < spells; ++s) {
      cells[m][s] = cellOf(*slots[m][s]);
      widths[s] = std::max(widths[s], displayWidth(cells[m][s]));
    }
  }
  std::string out;
  std::array<std::string, spells> header;
  for (std::size_t s = 0; s < spells; ++s) {
    header[s] = std::string(spellNames[s]);
  }
  appendRow(out, "", labelWidth, header, widths);
  for (std::size_t m = 0; m < modes; ++m) {
    appendRow(out, modeLabels[m], labelWidth, cells[m], widths);
  }
  return out;
}

}  // namespace lumo::ui
