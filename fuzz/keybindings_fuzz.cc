// Reads arbitrary bytes as key bindings, both as a server's answer and as a stored file.
// The text of a record that reads must read back to a record that writes the same text
// again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "keybindings/keybindings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (lumo::json::Extent extent : {lumo::json::Extent_FIRST_VALUE, lumo::json::Extent_WHOLE}) {
    auto read = lumo::keybindings::ReadKeyBindings(text, extent);
    if (!read) {
      continue;
    }
    std::string once = lumo::keybindings::WriteKeyBindings(*read);
    auto again = lumo::keybindings::ReadKeyBindings(once, lumo::json::Extent_WHOLE);
    if (!again) {
      __builtin_trap();
    }
    std::string twice = lumo::keybindings::WriteKeyBindings(*again);
    if (twice != once) {
      __builtin_trap();
    }
    auto third = lumo::keybindings::ReadKeyBindings(twice, lumo::json::Extent_WHOLE);
    if (!third || !(*third == *again)) {
      __builtin_trap();
    }
  }
  return 0;
}
