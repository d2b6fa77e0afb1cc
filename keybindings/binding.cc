#include "keybindings/binding.h"

#include "json/record.h"
#include "text/printable.h"

namespace lumo::keybindings {

std::expected<void, Error> Binding::UnmarshalJSON(std::string_view raw) {
  if (raw.size() > maxBindingBytes) {
    return std::unexpected(Error{"Binding too long"});
  }
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"' ||
      !json::IsRawString(raw.substr(1, raw.size() - 2))) {
    return std::unexpected(Errorf("Binding not in expected format: %s", text::Printable(raw)));
  }
  text.assign(raw.substr(1, raw.size() - 2));
  return {};
}

std::string Binding::MarshalJSON() const {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

}  // namespace lumo::keybindings
