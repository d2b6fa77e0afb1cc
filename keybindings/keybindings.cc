#include "keybindings/keybindings.h"

#include <array>

#include "json/codec.h"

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

// A slot takes the raw text of whatever value stands there; only a JSON string fits.
void readBinding(json::Decoder& d, json::Input& in, Binding& b) {
  std::optional<std::string_view> raw = d.RawText(in);
  if (!raw) {
    return;
  }
  Binding read;
  if (auto r = read.UnmarshalJSON(*raw); !r) {
    d.Fail(r.error());
    return;
  }
  b = std::move(read);
}

template <size_t I>
void readSlot(json::Decoder& d, json::Input& in, GameEvents& e) {
  readBinding(d, in, e.*slots[I].binding);
}

template <size_t... I>
constexpr std::array<json::Field<GameEvents>, 28> makeFields(std::index_sequence<I...>) {
  return {{{slots[I].key, &readSlot<I>}...}};
}

constexpr std::array<json::Field<GameEvents>, 28> gameEventsFields =
    makeFields(std::make_index_sequence<28>());

void readGameEvents(json::Decoder& d, json::Input& in, GameEvents& e) {
  d.Read(in, e, gameEventsFields);
}

constexpr json::Field<KeyBindings> keyBindingsFields[] = {
    {"GameEvents", [](json::Decoder& d, json::Input& in,
                      KeyBindings& k) { readGameEvents(d, in, k.GameEvents); }},
};

}  // namespace

std::expected<KeyBindings, Error> ReadKeyBindings(std::string_view text, json::Extent extent) {
  return json::Read<KeyBindings>(
      text, extent, "KeyBindings",
      [](json::Decoder& d, json::Input& in, KeyBindings& k) { d.Read(in, k, keyBindingsFields); });
}

std::expected<std::string, Error> WriteKeyBindings(const KeyBindings& keyBindings) {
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
    std::string text = (keyBindings.GameEvents.*slot.binding).MarshalJSON();
    if (auto r = json::AppendRawString(out, std::string_view(text).substr(1, text.size() - 2));
        !r) {
      return std::unexpected(
          Errorf("json: cannot write binding %s: %s", slot.key, r.error().message));
    }
  }
  out += "}}";
  return out;
}

}  // namespace lumo::keybindings
