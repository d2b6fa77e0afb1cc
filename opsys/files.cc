#include "opsys/files.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/printf.h>

namespace lumo::opsys {

std::string TempFileName(unsigned long long pid, unsigned long long n) {
  return fmt::sprintf(".lumo-%u-%u.tmp", pid, n);
}

namespace {

// Removes a leading run of ASCII digits from `rest`; false when there was none.
bool skipDigits(std::string_view& rest) {
  std::size_t n = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
    ++n;
  }
  rest.remove_prefix(n);
  return n > 0;
}

bool skip(std::string_view& rest, std::string_view prefix) {
  if (!rest.starts_with(prefix)) {
    return false;
  }
  rest.remove_prefix(prefix.size());
  return true;
}

}  // namespace

bool IsTempFileName(std::string_view fileName) {
  std::string_view rest = fileName;
  return skip(rest, ".lumo-") && skipDigits(rest) && skip(rest, "-") && skipDigits(rest) &&
         skip(rest, ".tmp") && rest.empty();
}

std::expected<void, Error> RemoveLeftoverTempFiles(std::string_view folder) {
  namespace fs = std::filesystem;
  auto listError = [&](const std::error_code& ec) {
    if (folder == ".") {
      return Errorf("list the working directory: %s", ec.message());
    }
    return Errorf("list %s: %s", std::string(folder), ec.message());
  };
  std::error_code ec;
  fs::directory_iterator it(fs::path(std::u8string(folder.begin(), folder.end())), ec);
  if (ec) {
    return std::unexpected(listError(ec));
  }
  std::optional<Error> firstFailure;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::u8string name8 = it->path().filename().u8string();
    std::string_view name(reinterpret_cast<const char*>(name8.data()), name8.size());
    if (!IsTempFileName(name)) {
      continue;
    }
    std::error_code typeError;
    if (!fs::is_regular_file(it->symlink_status(typeError))) {
      continue;
    }
    std::error_code removeError;
    fs::remove(it->path(), removeError);
    if (removeError && !firstFailure) {
      std::string shown = folder == "." ? std::string(name) : fmt::sprintf("%s/%s", folder, name);
      firstFailure = Errorf("remove %s: %s", shown, removeError.message());
    }
  }
  if (ec) {
    return std::unexpected(listError(ec));
  }
  if (firstFailure) {
    return std::unexpected(*firstFailure);
  }
  return {};
}

}  // namespace lumo::opsys
