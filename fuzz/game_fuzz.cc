// Reads arbitrary bytes as a session answer and classifies what reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto g = lumo::game::ReadGame(body);
  if (g) {
    lumo::game::Phase p = g->GetPhase();
    if (lumo::game::String(p).empty()) {
      __builtin_trap();
    }
  }
  return 0;
}
