// Values that several modules must agree on.
#pragma once

#include <string_view>

namespace lumo::constants {

// The store entry used for every champion without an entry of its own.
inline constexpr std::string_view defaultEntry = "default";

// Base URL of the client's local interface; "%s" takes the port.
inline constexpr std::string_view clientURL = "https://127.0.0.1:%s/";

// The static-data service's address when LUMO_DATA_DRAGON_URL is unset or empty.
inline constexpr std::string_view dataDragonURL = "https://ddragon.leagueoflegends.com/";

}  // namespace lumo::constants
