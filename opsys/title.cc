/*
 * Builds the window title by putting "Lumo " before the version text.
 */
#include "opsys/title.h"

namespace lumo::opsys {

std::string WindowTitle(std::string_view version) {
  std::string title = "Lumo ";
  title += version;
  return title;
}

}  // namespace lumo::opsys
