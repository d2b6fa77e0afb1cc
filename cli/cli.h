// The program's command line: `lumo` runs, `lumo --version` (`-V`) and `lumo --help`
// (`-h`, and `/?` on Windows) print and end; anything else is a usage error that names
// the argument it did not understand.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace lumo::cli {

// What the command line asks for.
enum Action : int {
  Action_RUN = 0,      // no argument: run
  Action_VERSION = 1,  // exactly "--version" or "-V"
  Action_HELP = 2,     // exactly "--help" or "-h" (or "/?" on Windows)
  Action_USAGE = 3,    // anything else: print the usage on standard error, status 2
};

// The command line read.
struct Arguments {
  Action action = Action_RUN;
  // For Action_USAGE: the first argument not understood (the second one when the first
  // was an option, which stands alone). Empty otherwise.
  std::string unknown;

  bool operator==(const Arguments&) const = default;
};

// Reads the arguments that follow the program's name. `windows` admits "/?", the
// Windows habit for asking for help.
Arguments ParseArguments(std::span<const std::string_view> args, bool windows);

// "lumo <version>\n".
std::string VersionText(std::string_view version);

// What Lumo does, where it keeps its files (`dataDirectory`, or the reason it is not
// known), the environment settings and the console commands, listed as /help lists
// them (ui::CommandsText), each line indented by two blanks.
std::string HelpText(std::string_view dataDirectory);

// For standard error: "lumo: unknown argument \"%s\"\n" naming `unknown` (escaped and
// cut as text::Printable does), then the usage lines.
std::string UsageText(std::string_view unknown);

}  // namespace lumo::cli
