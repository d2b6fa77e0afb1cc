// Values that several modules must agree on.
#pragma once

#include <filesystem>
#include <string_view>

namespace lumo::constants {

// The store entry used for every champion without an entry of its own.
inline constexpr std::string_view defaultEntry = "default";

// Base URL of the client's local interface; "%s" takes the port.
inline constexpr std::string_view clientURL = "https://127.0.0.1:%s/";

// Permissions of the data directory and of the entry files, where the platform has them.
inline constexpr std::filesystem::perms directoryPerms = std::filesystem::perms(0755);
inline constexpr std::filesystem::perms filePerms = std::filesystem::perms(0644);

}  // namespace lumo::constants
