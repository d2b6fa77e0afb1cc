#include "keybindings/binding.h"

namespace lumo::keybindings {

std::expected<void, Error> Binding::UnmarshalJSON(std::string_view raw) {
  return std::unexpected(Errorf("Binding not in expected format: %s", raw));
}

std::string Binding::MarshalJSON() const {
  return "\"" + raw_ + "\"";
}

}  // namespace lumo::keybindings
