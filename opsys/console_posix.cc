#include "opsys/console.h"

namespace lumo::opsys {

// POSIX streams never translate line ends.
void SetBinaryStdio() {}

}  // namespace lumo::opsys
