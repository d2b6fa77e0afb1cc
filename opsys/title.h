// The title of the program's console window.
#pragma once

#include <string>
#include <string_view>

namespace lumo::opsys {

// The title the console window shows while Lumo runs: "Lumo <version>", the version
// text as the build stamped it (a ".dirty" suffix included).
std::string WindowTitle(std::string_view version);

// On Windows, sets the title of the console window to WindowTitle(version), so that a
// window among others says what it is and which version runs in it; false when there
// is no console or the title could not be set. Does nothing (false) on other
// platforms. Call once, at start.
bool ShowTitle(std::string_view version);

}  // namespace lumo::opsys
