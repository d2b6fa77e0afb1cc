// The real documents of the client and the static-data service under testdata/, for
// tests and benchmarks on every platform (header only: needs no test library).
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace lumo::testutil {

// The whole content of testdata/<name>, or the empty text when it cannot be read.
// Requires: the target defines LUMO_FIXTURES_DIR, as lumo_add_test does.
inline std::string ReadFixture(std::string_view name) {
  std::ifstream f(std::string(LUMO_FIXTURES_DIR) + "/" + std::string(name), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace lumo::testutil
