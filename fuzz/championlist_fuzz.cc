// Reads arbitrary bytes as a champion list and builds a champion from every entry, which
// never fails for entries that were read. Also checks that any value that reads writes
// and reads back equal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "datadragon/models/champions.h"
#include "json/json.h"
#include "testutil/jsonwriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto list = lumo::datadragon::models::ReadChampionList(body);
  if (list) {
    for (const auto& [name, entry] : list->Data) {
      if (!lumo::datadragon::models::BuildChampion(entry)) {
        __builtin_trap();
      }
    }
  }
  auto value = lumo::json::ReadValue(body, lumo::json::Extent_FIRST_VALUE);
  if (value) {
    auto text = lumo::testutil::WriteValue(*value);
    if (!text) {
      __builtin_trap();
    }
    auto again = lumo::json::ReadValue(*text, lumo::json::Extent_WHOLE);
    if (!again || !(*again == *value)) {
      __builtin_trap();
    }
  }
  return 0;
}
