#include "opsys/files.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/printf.h>

namespace lumo::opsys {

std::string TempFileName(unsigned long long pid, unsigned long long n) {
  return fmt::sprintf(".lumo-%d-%d.tmp", pid, n);
}

std::expected<void, Error> RemoveLeftoverTempFiles() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(".", ec);
  if (ec) {
    return std::unexpected(Errorf("list the working directory: %s", ec.message()));
  }
  std::optional<Error> firstFailure;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::u8string name8 = it->path().filename().u8string();
    std::string_view name(reinterpret_cast<const char*>(name8.data()), name8.size());
    if (!name.starts_with(".lumo-") || !name.ends_with(".tmp")) {
      continue;
    }
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) {
      continue;
    }
    std::error_code removeError;
    fs::remove(it->path(), removeError);
    if (removeError && !firstFailure) {
      firstFailure = Errorf("remove %s: %s", std::string(name), removeError.message());
    }
  }
  if (ec) {
    return std::unexpected(Errorf("list the working directory: %s", ec.message()));
  }
  if (firstFailure) {
    return std::unexpected(*firstFailure);
  }
  return {};
}

}  // namespace lumo::opsys
