// Reading the process's environment.
#pragma once

#include <string>

namespace lumo::opsys {

// The value of the environment variable `name` as UTF-8 text; empty when it is not set.
// On Windows the variable is read in its wide form, so a value outside ASCII arrives
// whole, whatever the console's code page.
std::string EnvironmentVariable(const std::string& name);

}  // namespace lumo::opsys
