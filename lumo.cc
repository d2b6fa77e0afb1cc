// The entry program: answers its command line, or runs Lumo with its default pauses
// and limits until it is ended from outside.

#include <cstdio>
#include <expected>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/printf.h>

#include "cli/cli.h"
#include "errors/error.h"
#include "opsys/console.h"
#include "opsys/opsys.h"
#include "opsys/title.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "supervise/supervise.h"
#include "supervise/timings.h"
#include "text/printable.h"
#include "version/version.h"

namespace lumo {
namespace {

// Writes all of `text` to standard output; false when any of it could not be written.
bool answer(const std::string& text) {
  bool written = std::fputs(text.c_str(), stdout) >= 0;
  return std::fflush(stdout) == 0 && written;
}

// Answers --version, --help and wrong arguments, each of which ends the process: an
// answer that cannot be written ends it with status 1.
[[noreturn]] void answerArguments(const cli::Arguments& arguments) {
  switch (arguments.action) {
    case cli::Action_VERSION:
      opsys::EndProcess(answer(cli::VersionText(version::Version())) ? 0 : 1);
    case cli::Action_HELP: {
      std::expected<std::string, Error> dataDirectory = settingsdb::DataDirectory(opsys::Native());
      // The path holds the user's name, which comes from outside.
      std::string shown =
          dataDirectory
              ? text::Printable(*dataDirectory)
              : fmt::sprintf("(not known: %s)", text::Printable(dataDirectory.error().message));
      opsys::EndProcess(answer(cli::HelpText(shown)) ? 0 : 1);
    }
    default:
      std::fputs(cli::UsageText(arguments.unknown).c_str(), stderr);
      opsys::EndProcess(2);
  }
}

}  // namespace
}  // namespace lumo

int main(int argc, char** argv) {
  lumo::supervise::PrepareProcess();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  lumo::cli::Arguments arguments =
      lumo::cli::ParseArguments(args, lumo::opsys::Native().IsWindows());
  if (arguments.action != lumo::cli::Action_RUN) {
    lumo::answerArguments(arguments);
  }
  lumo::opsys::ShowTitle(lumo::version::Version());
  lumo::supervise::Run(lumo::supervise::Timings{}, lumo::version::Version());
}
