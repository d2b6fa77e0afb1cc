#include "plog/plog.h"

#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "opsys/console.h"

namespace lumo::plog {
namespace {

std::tm localNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local;
}

}  // namespace

std::string FormatLine(const std::tm& local, std::string_view message) {
  std::string line =
      fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  line.append(message);
  if (line.back() != '\n') {
    line.push_back('\n');
  }
  return line;
}

// Each line goes out in one fwrite call, which the C library makes under the stream's
// own lock, so lines from several threads never interleave.
void Write(std::string_view message) {
  std::string line = FormatLine(localNow(), message);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void WriteAndExit(std::string_view message) {
  Write(message);
  opsys::EndProcess(1);
}

}  // namespace lumo::plog
