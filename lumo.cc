#include <cstdio>

#include "opsys/opsys.h"
#include "plog/plog.h"

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  lumo::opsys::OpSys os = lumo::opsys::Native();
  lumo::plog::Infof("Lumo starting on %s", os.String());
  return 0;
}
