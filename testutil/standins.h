// The stand-ins for the Windows process listings (wmic, powershell) that tests put first
// on PATH: copies of tests/fakelisting.sh in a folder of programs, each driven by files
// in the folder stand-in-state beside it (see the top of that script). POSIX hosts only.
#pragma once

#include <expected>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace lumo::testutil {

// One run of a stand-in.
struct StandInCall {
  std::vector<std::string> Args;
  std::string Stdin;  // the file behind its standard input, e.g. "/dev/null"

  bool operator==(const StandInCall&) const = default;
};

// How GoogleTest shows a run in a failure message: the arguments, then the input file.
inline void PrintTo(const StandInCall& call, std::ostream* out) {
  for (const std::string& arg : call.Args) {
    *out << '"' << arg << "\" ";
  }
  *out << "< " << call.Stdin;
}

// The stand-ins under one root folder: the programs in <root>/bin, their state in
// <root>/stand-in-state. Changes take effect at a stand-in's next run.
class StandIns {
 public:
  explicit StandIns(std::filesystem::path root) : root(std::move(root)) {}

  // The folder of programs, to put on PATH.
  std::filesystem::path Bin() const { return root / "bin"; }

  // Installs the stand-in as the program `name`, with no runs noted, not failing, and
  // with no listing: it says that no client runs.
  [[nodiscard]] std::expected<void, Error> Install(const std::string& name) const;
  // The stand-in `name` prints `listing`. The listing is replaced in one step, so that
  // a run meanwhile never prints half of it.
  [[nodiscard]] std::expected<void, Error> Show(const std::string& name,
                                                std::string_view listing) const;
  // The stand-in `name` says that no client runs (no listing).
  void ShowNoClient(const std::string& name) const;
  // The stand-in `name` fails (exit status 3), or works again.
  [[nodiscard]] std::expected<void, Error> Fail(const std::string& name, bool failing = true) const;
  // The runs of the stand-in `name` so far, in order.
  std::vector<StandInCall> Calls(const std::string& name) const;

 private:
  std::filesystem::path state(const std::string& name, std::string_view end) const;

  std::filesystem::path root;
};

// Makes the folders of the stand-ins under `root` (which must exist). Fails when they
// cannot be made.
[[nodiscard]] std::expected<StandIns, Error> NewStandIns(const std::filesystem::path& root);

}  // namespace lumo::testutil
