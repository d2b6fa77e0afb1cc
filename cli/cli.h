// The program's command line: `lumo` runs, `lumo --version` and `lumo --help` print
// and end; anything else is a usage error.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace lumo::cli {

// What the command line asks for.
enum Action : int {
  Action_RUN = 0,      // no argument: run
  Action_VERSION = 1,  // exactly "--version"
  Action_HELP = 2,     // exactly "--help"
  Action_USAGE = 3,    // anything else: print the usage on standard error, status 2
};

// Reads the arguments that follow the program's name.
Action ParseArguments(std::span<const std::string_view> args);

// "lumo <version>\n".
std::string VersionText(std::string_view version);

// What Lumo does, where it keeps its files (`dataDirectory`, or the reason it is not
// known), the environment settings and the console commands, listed as /help lists
// them (ui::CommandsText), each line indented by two blanks.
std::string HelpText(std::string_view dataDirectory);

// The usage lines for standard error.
std::string UsageText();

}  // namespace lumo::cli
