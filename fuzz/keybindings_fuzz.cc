// Reads arbitrary bytes as key bindings, both as a server's answer and as a stored file.
// A record that reads must write, and its text must read back to a record that writes
// the same text again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "keybindings/keybindings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (lumo::json::Extent extent : {lumo::json::Extent_FIRST_VALUE, lumo::json::Extent_WHOLE}) {
    auto read = lumo::keybindings::ReadKeyBindings(text, extent);
    if (!read) {
      continue;
    }
    auto once = lumo::keybindings::WriteKeyBindings(*read);
    if (!once) {
      __builtin_trap();
    }
    auto again = lumo::keybindings::ReadKeyBindings(*once, lumo::json::Extent_WHOLE);
    if (!again) {
      __builtin_trap();
    }
    auto twice = lumo::keybindings::WriteKeyBindings(*again);
    if (!twice || *twice != *once) {
      __builtin_trap();
    }
    auto third = lumo::keybindings::ReadKeyBindings(*twice, lumo::json::Extent_WHOLE);
    if (!third || !(*third == *again)) {
      __builtin_trap();
    }
  }
  return 0;
}
