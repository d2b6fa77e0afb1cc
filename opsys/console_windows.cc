#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "opsys/console.h"

namespace lumo::opsys {

void SetBinaryStdio() {
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace lumo::opsys
