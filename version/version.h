// The program's version, as the build stamps it: the release number, followed by
// "+g" and the abbreviated commit when the program was built from a git checkout
// ("0.2.0+g1a2b3c4").
#pragma once

#include <string_view>

namespace lumo::version {

// The version text, e.g. "0.2.0+g1a2b3c4", or "0.2.0" when built outside git.
std::string_view Version();

}  // namespace lumo::version
