/*
 * Decides, from how many processes share the console, whether to hold the window or keep the log
 * out of it.
 */
#include "opsys/console.h"

namespace lumo::opsys {

bool ShouldHoldWindow(int consoleProcesses, int status) {
  // Testing for exactly 1 means a count of 0 or below never holds the window.
  return status != 0 && consoleProcesses == 1;
}

bool ShouldLogOnlyToFile(int consoleProcesses, bool stderrIsConsole) {
  return consoleProcesses == 1 && stderrIsConsole;
}

}  // namespace lumo::opsys
