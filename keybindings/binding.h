// One key binding of the client's input settings, held as the raw text of the JSON
// string that the client gave, so that every form the client writes survives a save
// and a restore unchanged.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "errors/error.h"

namespace lumo::keybindings {

// The longest binding text that is read, in bytes, quote characters included. Real
// bindings hold a few key names; a longer text would be stored and sent again on every
// turn of champion select.
inline constexpr std::size_t maxBindingBytes = 4096;

// One binding slot. A default-made Binding is unbound and is written as "".
// A plain value: copies are independent, and a binding never changes once read.
class Binding {
 public:
  Binding() = default;

  // Takes the raw text of one JSON value as it stood in a document. A JSON string is
  // kept exactly as written, escape sequences unresolved; "" leaves the binding
  // unbound. A text longer than maxBindingBytes fails with "Binding too long". Anything
  // else (null, a number, true, false, an array, an object, or text that is not exactly
  // one well-formed JSON string) fails with "Binding not in expected format: %s", filled
  // with `raw` as text::Printable shows it (escaped, cut after 256 bytes). A failure
  // leaves the binding unchanged.
  [[nodiscard]] std::expected<void, Error> UnmarshalJSON(std::string_view raw);

  // The binding's text: one JSON string value, quote characters included, byte for
  // byte as it was read ("" when unbound). Never fails. The record writer escapes
  // "<", ">", "&", U+2028 and U+2029 on top of this.
  std::string MarshalJSON() const;

  bool IsUnbound() const { return text.empty(); }

  // The binding as a player reads it: its text with the JSON escapes resolved and made
  // printable (text::Printable: control characters escaped, cut after 256 bytes), or
  // std::nullopt when it binds no key: unbound, or holding "null" or "[<Unbound>]", the
  // client's texts for an action without a key. A text that holds two keys, such as
  // "[<Unbound>],[Shift][q]", is shown whole.
  std::optional<std::string> ShownText() const;

  bool operator==(const Binding&) const = default;

 private:
  std::string text;  // the bytes between the quote characters, as read
};

}  // namespace lumo::keybindings
