/*
 * Builds this program's platform identity, chosen by the preprocessor when compiling.
 */
#include "opsys/opsys.h"

namespace lumo::opsys {

OpSys Native() {
#ifdef __APPLE__
  return OpSys(OpSysEnum_MAC, "darwin");
#else
  return OpSys(OpSysEnum_WINDOWS, "windows");
#endif
}

}  // namespace lumo::opsys
