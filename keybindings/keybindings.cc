#include "keybindings/keybindings.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "json/record.h"

namespace lumo::keybindings {

namespace {

// What the slot table promises: every slot stands where its mode and spell put it, and
// every field has one slot.
constexpr bool slotsInOrder() {
  if (slots.size() != castModes * spells) {
    return false;
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].mode != static_cast<CastMode>(i % castModes) ||
        slots[i].spell != static_cast<int>(i / castModes) + 1) {
      return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (slots[j].field == slots[i].field) {
        return false;
      }
    }
  }
  return true;
}
static_assert(slotsInOrder());

// The slot keys in the same order, as the reader matches them.
constexpr std::array<std::string_view, slots.size()> slotKeys = [] {
  std::array<std::string_view, slots.size()> keys;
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
    readBinding(d, value, e.*slots[slot].field);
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
    std::string text = (keyBindings.GameEvents.*slot.field).MarshalJSON();
    json::AppendRawString(out, std::string_view(text).substr(1, text.size() - 2));
  }
  out += "}}";
  return out;
}

}  // namespace lumo::keybindings
