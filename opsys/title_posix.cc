#include "opsys/title.h"

namespace lumo::opsys {

// A terminal's title belongs to the terminal: Lumo leaves it alone.
bool ShowTitle(std::string_view) {
  return false;
}

}  // namespace lumo::opsys
