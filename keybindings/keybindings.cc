#include "keybindings/keybindings.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "json/record.h"

namespace lumo::keybindings {

namespace {

struct Slot {
  std::string_view key;
  Binding GameEvents::*binding;
};

// The 28 slots in the order of the JSON text.
constexpr std::array<Slot, 28> slots = {{
    {"evtCastSpell1", &GameEvents::Cast1},
    {"evtNormalCastSpell1", &GameEvents::NormalCast1},
    {"evtSelfCastSpell1", &GameEvents::SelfCast1},
    {"evtSmartCastSpell1", &GameEvents::SmartCast1},
    {"evtSmartCastWithIndicatorSpell1", &GameEvents::SmartCastWithIndicator1},
    {"evtSmartPlusSelfCastSpell1", &GameEvents::SmartPlusSelfCast1},
    {"evtSmartPlusSelfCastWithIndicatorSpell1", &GameEvents::SmartPlusSelfCastWithIndicator1},
    {"evtCastSpell2", &GameEvents::Cast2},
    {"evtNormalCastSpell2", &GameEvents::NormalCast2},
    {"evtSelfCastSpell2", &GameEvents::SelfCast2},
    {"evtSmartCastSpell2", &GameEvents::SmartCast2},
    {"evtSmartCastWithIndicatorSpell2", &GameEvents::SmartCastWithIndicator2},
    {"evtSmartPlusSelfCastSpell2", &GameEvents::SmartPlusSelfCast2},
    {"evtSmartPlusSelfCastWithIndicatorSpell2", &GameEvents::SmartPlusSelfCastWithIndicator2},
    {"evtCastSpell3", &GameEvents::Cast3},
    {"evtNormalCastSpell3", &GameEvents::NormalCast3},
    {"evtSelfCastSpell3", &GameEvents::SelfCast3},
    {"evtSmartCastSpell3", &GameEvents::SmartCast3},
    {"evtSmartCastWithIndicatorSpell3", &GameEvents::SmartCastWithIndicator3},
    {"evtSmartPlusSelfCastSpell3", &GameEvents::SmartPlusSelfCast3},
    {"evtSmartPlusSelfCastWithIndicatorSpell3", &GameEvents::SmartPlusSelfCastWithIndicator3},
    {"evtCastSpell4", &GameEvents::Cast4},
    {"evtNormalCastSpell4", &GameEvents::NormalCast4},
    {"evtSelfCastSpell4", &GameEvents::SelfCast4},
    {"evtSmartCastSpell4", &GameEvents::SmartCast4},
    {"evtSmartCastWithIndicatorSpell4", &GameEvents::SmartCastWithIndicator4},
    {"evtSmartPlusSelfCastSpell4", &GameEvents::SmartPlusSelfCast4},
    {"evtSmartPlusSelfCastWithIndicatorSpell4", &GameEvents::SmartPlusSelfCastWithIndicator4},
}};

// The slot keys in the same order, as the reader matches them.
constexpr std::array<std::string_view, 28> slotKeys = [] {
  std::array<std::string_view, 28> keys;
  for (size_t i = 0; i < slots.size(); ++i) {
    keys[i] = slots[i].key;
  }
  return keys;
}();

// A slot takes the raw text of whatever value stands there; only a JSON string fits.
void readBinding(json::Decoder& d, json::Input& in, Binding& b) {
  std::optional<std::string_view> raw = json::ReadRawText(d, in);
  if (!raw) {
    return;
  }
  Binding read;
  if (auto r = read.UnmarshalJSON(*raw); !r) {
    json::Fail(d, r.error());
    return;
  }
  b = std::move(read);
}

}  // namespace

// The record readers live in this namespace, where json::ReadMember and
// json::ReadDocument find them by the record's type.

static void Read(json::Decoder& d, json::Input& in, GameEvents& e) {
  json::ReadObject(d, in, slotKeys, [&d, &e](json::Input& value, size_t slot) {
    readBinding(d, value, e.*slots[slot].binding);
  });
}

static void Read(json::Decoder& d, json::Input& in, KeyBindings& k) {
  static constexpr json::Field<KeyBindings> fields[] = {
      {"GameEvents", json::ReadMember<&KeyBindings::GameEvents>},
  };
  json::ReadObject(d, in, k, fields);
}

std::expected<KeyBindings, Error> ReadKeyBindings(std::string_view text, json::Extent extent) {
  return json::ReadDocument<KeyBindings>(text, extent, "KeyBindings");
}

std::string WriteKeyBindings(const KeyBindings& keyBindings) {
  std::string out;
  out.reserve(1400);
  out += "{\"GameEvents\":{";
  bool first = true;
  for (const Slot& slot : slots) {
    if (!first) {
      out += ',';
    }
    first = false;
    out += '"';
    out += slot.key;
    out += "\":";
    // A binding's text is always one well-formed JSON string, as it was read.
    std::string text = (keyBindings.GameEvents.*slot.binding).MarshalJSON();
    json::AppendRawString(out, std::string_view(text).substr(1, text.size() - 2));
  }
  out += "}}";
  return out;
}

}  // namespace lumo::keybindings
