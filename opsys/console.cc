#include "opsys/console.h"

namespace lumo::opsys {

bool ShouldHoldWindow(int consoleProcesses, int status) {
  return status != 0 && consoleProcesses == 1;
}

}  // namespace lumo::opsys
