// The error value that every fallible operation in Lumo returns.
#pragma once

#include <string>
#include <string_view>

#include <fmt/printf.h>

namespace lumo {

// One failure, as one text: the whole message as the user or the log sees it.
struct Error {
  std::string message;

  bool operator==(const Error&) const = default;
};

// Builds an error from a printf-style format, e.g.
// Errorf("Error performing GetGameSession request: %s", inner.message).
template <typename... Args>
Error Errorf(std::string_view format, const Args&... args) {
  return Error{fmt::sprintf(format, args...)};
}

}  // namespace lumo
