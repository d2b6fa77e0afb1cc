#include "keybindings/keybindings.h"

namespace lumo::keybindings {

std::expected<KeyBindings, Error> ReadKeyBindings(std::string_view, json::Extent) {
  return std::unexpected(Error{"json: not built yet"});
}

std::expected<std::string, Error> WriteKeyBindings(const KeyBindings&) {
  return std::unexpected(Error{"json: not built yet"});
}

}  // namespace lumo::keybindings
