/*
 * Reads, writes and shows one key binding, kept as the bytes between the quotes of the JSON string
 * it came from. Reading checks the length and form before storing those bytes. Writing puts the
 * quotes back, and showing parses that written text to resolve the escapes.
 */
#include "keybindings/binding.h"

#include "json/json.h"
#include "json/record.h"
#include "text/printable.h"

namespace lumo::keybindings {

std::expected<void, Error> Binding::UnmarshalJSON(std::string_view raw) {
  // The length is checked first, so an overlong text fails as too long whatever its form.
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

std::optional<std::string> Binding::ShownText() const {
  if (IsUnbound()) {
    return std::nullopt;
  }
  // The text is one well-formed JSON string; should the reader still refuse it, the
  // escapes are shown as they stand.
  std::expected<json::Value, Error> value = json::ReadValue(MarshalJSON(), json::Extent_WHOLE);
  std::string shown;
  if (value && value->kind == json::Value::Kind_STRING) {
    shown = std::move(value->text);
  } else {
    shown = text;
  }
  // These tests apply to the text after its escapes are resolved.
  if (shown.empty() || shown == "null" || shown == "[<Unbound>]") {
    return std::nullopt;
  }
  return text::Printable(shown);
}

}  // namespace lumo::keybindings
