#include <cstdio>
#include <cstdlib>

#include "opsys/console.h"

namespace lumo::opsys {

// POSIX streams never translate line ends.
void SetBinaryStdio() {}

// Terminals take their character set from the locale; there is nothing to switch.
void UseUTF8Console() {}

// A terminal is shared with the shell that started the program.
bool LogOnlyToFile() {
  return false;
}

void EndProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace lumo::opsys
