#include "testutil/standins.h"

#include <fstream>
#include <string>

#include "testutil/testutil.h"

namespace lumo::testutil {
namespace {

std::expected<void, Error> writeFile(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // flush returns the stream, whose failure state covers both a failed open and a failed write, so
  // one check reports either.
  if (!out.flush()) {
    return std::unexpected(Errorf("cannot write %s", path.string()));
  }
  return {};
}

}  // namespace

std::filesystem::path StandIns::state(const std::string& name, std::string_view end) const {
  return root / "stand-in-state" / (name + std::string(end));
}

std::expected<void, Error> StandIns::Install(const std::string& name) const {
  std::error_code ec;
  std::filesystem::path program = Bin() / name;
  // The old program is removed first, ignoring errors, because copy_file without options fails
  // when the target exists.
  std::filesystem::remove(program, ec);
  if (!std::filesystem::copy_file(SourceDir() / "tests" / "fakelisting.sh", program, ec)) {
    return std::unexpected(Errorf("cannot install the stand-in %s: %s", name, ec.message()));
  }
  // Mode 0755 makes the copy executable, so a lookup through PATH can run it.
  std::filesystem::permissions(program, std::filesystem::perms(0755), ec);
  if (ec) {
    return std::unexpected(Errorf("cannot install the stand-in %s: %s", name, ec.message()));
  }
  // Removing all three state files gives the fresh state Install promises: no runs noted, not
  // failing, no listing.
  for (std::string_view end : {".calls", ".fail", ".listing"}) {
    std::filesystem::remove(state(name, end), ec);
  }
  return {};
}

std::expected<void, Error> StandIns::Show(const std::string& name, std::string_view listing) const {
  // The listing is written to .listing.tmp and then renamed over .listing, so the old file is
  // replaced in one step on POSIX.
  std::filesystem::path next = state(name, ".listing.tmp");
  if (auto written = writeFile(next, listing); !written) {
    return written;
  }
  std::error_code ec;
  std::filesystem::rename(next, state(name, ".listing"), ec);
  if (ec) {
    return std::unexpected(Errorf("cannot show a listing to %s: %s", name, ec.message()));
  }
  return {};
}

void StandIns::ShowNoClient(const std::string& name) const {
  std::error_code ec;
  std::filesystem::remove(state(name, ".listing"), ec);
}

std::expected<void, Error> StandIns::Fail(const std::string& name, bool failing) const {
  if (failing) {
    return writeFile(state(name, ".fail"), "");
  }
  std::error_code ec;
  std::filesystem::remove(state(name, ".fail"), ec);
  return {};
}

std::vector<StandInCall> StandIns::Calls(const std::string& name) const {
  std::vector<StandInCall> calls;
  std::ifstream lines(state(name, ".calls"), std::ios::binary);
  // Each line is one run, e.g. "a\x1fb\x1fstdin=/dev/null" gives Args {"a","b"} and Stdin
  // "/dev/null"; a line without 0x1f gives no Args, and a missing file gives no calls.
  for (std::string line; std::getline(lines, line);) {
    StandInCall call;
    size_t from = 0;
    for (size_t to = line.find('\x1f'); to != std::string::npos; to = line.find('\x1f', from)) {
      call.Args.push_back(line.substr(from, to - from));
      from = to + 1;
    }
    std::string_view rest = std::string_view(line).substr(from);
    if (rest.starts_with("stdin=")) {
      rest.remove_prefix(6);
    }
    call.Stdin = rest;
    calls.push_back(std::move(call));
  }
  return calls;
}

std::expected<StandIns, Error> NewStandIns(const std::filesystem::path& root) {
  StandIns standIns(root);
  std::error_code ec;
  // create_directories succeeds when the folder already exists; the second folder is made only if
  // the first succeeded.
  std::filesystem::create_directories(root / "bin", ec);
  if (!ec) {
    std::filesystem::create_directories(root / "stand-in-state", ec);
  }
  if (ec) {
    return std::unexpected(
        Errorf("cannot make the stand-ins' folders under %s: %s", root.string(), ec.message()));
  }
  return standIns;
}

}  // namespace lumo::testutil
