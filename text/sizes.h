// Sizes and durations as messages show them.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace lumo::text {

// `bytes` as a short text for messages: "8 MiB", "4 KiB" or "100 bytes".
std::string SizeText(std::size_t bytes);

// `duration` as a short text for messages: "20 s" when it is whole seconds, otherwise
// "250 ms".
std::string DurationText(std::chrono::milliseconds duration);

}  // namespace lumo::text
