/*
 * Reads an environment variable with std::getenv, giving empty text when it is unset.
 */
#include <cstdlib>

#include "opsys/environment.h"

namespace lumo::opsys {

std::string EnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace lumo::opsys
