// The key bindings of one entry as a table a player can read in a console.
#pragma once

#include <string>

#include "keybindings/keybindings.h"

namespace lumo::ui {

// The 28 bindings as an aligned table: a header row naming the spells Q, W, E and R,
// then one row for each of the seven ways of casting, labelled in words ("cast",
// "normal cast", ..., "smart + self cast with indicator"). A cell shows the binding as
// keybindings::Binding::ShownText gives it (escapes resolved, made printable), or "-"
// when the binding holds no key. Columns are as wide as their widest cell and two blanks
// apart; rows carry no trailing blanks, so bindings of up to ten characters keep every
// row within 80 columns. Every row ends with "\n".
std::string KeyBindingsTable(const keybindings::KeyBindings& keyBindings);

}  // namespace lumo::ui
