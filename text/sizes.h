// Sizes as messages show them.
#pragma once

#include <cstddef>
#include <string>

namespace lumo::text {

// `bytes` as a short text for messages: "8 MiB", "4 KiB" or "100 bytes".
std::string SizeText(std::size_t bytes);

}  // namespace lumo::text
