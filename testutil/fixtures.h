// Reading files in tests and benchmarks: any file, and the real documents of the client
// and the static-data service under testdata/ (header only: needs no test library).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace lumo::testutil {

// The whole content of the file at `path`, or the empty text when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole content of testdata/<name>, or the empty text when it cannot be read.
// Requires: the target defines LUMO_FIXTURES_DIR, as lumo_add_test does.
inline std::string ReadFixture(std::string_view name) {
  return ReadFile(std::filesystem::path(LUMO_FIXTURES_DIR) / name);
}

}  // namespace lumo::testutil
