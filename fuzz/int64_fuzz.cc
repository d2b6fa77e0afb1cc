// Reads arbitrary bytes as a champion number and as a list of texts. A number that reads
// from a server's answer also reads from the same bytes up to the end of the value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto first = lumo::json::ReadInt64(body, lumo::json::Extent_FIRST_VALUE);
  auto whole = lumo::json::ReadInt64(body, lumo::json::Extent_WHOLE);
  if (whole && (!first || *first != *whole)) {
    __builtin_trap();
  }
  if (first) {
    auto back = lumo::json::ReadInt64(std::to_string(*first), lumo::json::Extent_WHOLE);
    if (!back || *back != *first) {
      __builtin_trap();
    }
  }
  (void)lumo::json::ReadStrings(body, lumo::json::Extent_FIRST_VALUE);
  return 0;
}
