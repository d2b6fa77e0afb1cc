// The client's key bindings as Lumo keeps them, and their JSON text: the body of the
// input-settings request and the content of every stored file.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "errors/error.h"
#include "json/json.h"
#include "keybindings/gameevents.h"

namespace lumo::keybindings {

// A plain value; copying it copies its 28 bindings.
struct KeyBindings {
  keybindings::GameEvents GameEvents;  // "GameEvents"

  bool operator==(const KeyBindings&) const = default;
};

// Reads a record from JSON text by the common reading rules. The top level and
// "GameEvents" may each be an object or null (null leaves every slot unbound); members
// other than the 28 slots are dropped, and a missing slot stays unbound. Fails with the
// reader's description for malformed JSON or a value of another type, and with
// "Binding not in expected format: %s" for a slot that does not hold a JSON string
// (the first such failure in the document wins). `extent` says whether text may
// follow the value (a server's answer) or not (a stored file).
[[nodiscard]] std::expected<KeyBindings, Error> ReadKeyBindings(std::string_view text,
                                                                json::Extent extent);

// Writes the record's compact JSON text: {"GameEvents":{"evtCastSpell1":...}} with all
// 28 slots in order, unbound ones as "", no white space. Inside binding texts "<", ">",
// "&", U+2028 and U+2029 are escaped as \u003c, \u003e, \u0026, \u2028, \u2029.
std::string WriteKeyBindings(const KeyBindings& keyBindings);

}  // namespace lumo::keybindings
