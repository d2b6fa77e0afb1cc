/*
 * Turns the arguments that follow the program's name into one Action and builds the three texts
 * printed for them: the version line, the help and the usage error. ParseArguments looks only at
 * the first argument and at whether a second one exists. HelpText fills helpFormat by position, so
 * the order of its arguments must follow the order of the "%s" marks in the format. UsageText
 * shows the argument it did not understand through text::Printable, then the shared usage line.
 */
#include "cli/cli.h"

#include <fmt/printf.h>

#include "constants/constants.h"
#include "plog/plog.h"
#include "text/printable.h"
#include "ui/commands.h"

namespace lumo::cli {
namespace {

// Shared by HelpText and UsageText, so both print the same usage line; it ends in "\n" because
// both formats place it directly before further text.
constexpr std::string_view usageLine = "Usage: lumo [-V | --version | -h | --help]\n";

// Filled with the usage line, the data directory and the console's commands.
constexpr std::string_view helpFormat =
    "Lumo keeps the League of Legends client's spell key bindings for each champion.\n"
    "\n"
    "Leave it running beside the client:\n"
    "  - type a champion name, or \"default\", and press Enter: the client's current\n"
    "    key bindings are saved under that name;\n"
    "  - when you lock a champion in champion select, Lumo writes that champion's saved\n"
    "    bindings into the client (or the \"default\" ones when it has none);\n"
    "  - after each game, Lumo saves the client's bindings again for the champion you\n"
    "    played.\n"
    "It finds the running client by itself. Stop it with Ctrl-C or by closing its window.\n"
    "While the client is closed the console still answers: /help, /list, /show, /delete\n"
    "and /undo work as always; a name or /apply says that the client is not open.\n"
    "\n"
    "%s"
    "  -V, --version  print the version and end\n"
    "  -h, --help     print this text and end\n"
    "\n"
    "Data directory (one file per champion, plus default.json):\n"
    "  %s\n"
    "The log is %s in that directory (the one before it: %s.1).\n"
    "\n"
    "Environment settings, all optional:\n"
    "  LUMO_DATA_DRAGON_URL  base address of the champion data service\n"
    "                        (default %s)\n"
    "  SSL_CERT_FILE         a PEM file of certificate authorities to check the champion\n"
    "                        data service against, in place of the system's own\n"
    "\n"
    "Console commands:\n"
    "%s";

}  // namespace

// Only the first argument decides, and a known option must stand alone. For {"--version", "extra"}
// the first is known, but the size check returns Action_USAGE naming "extra". For {"run",
// "--help"} the else branch returns "run" before the second argument is looked at.
Arguments ParseArguments(std::span<const std::string_view> args, bool windows) {
  // No arguments gives the defaults of Arguments: Action_RUN with an empty unknown.
  if (args.empty()) {
    return {};
  }
  std::string_view first = args[0];
  Action action = Action_USAGE;
  if (first == "--version" || first == "-V") {
    action = Action_VERSION;
  } else if (first == "--help" || first == "-h" || (windows && first == "/?")) {
    action = Action_HELP;
  } else {
    return {Action_USAGE, std::string(first)};
  }
  // A known option followed by anything, even itself ("-h", "-h"), is a usage error naming the
  // second argument.
  if (args.size() > 1) {
    return {Action_USAGE, std::string(args[1])};
  }
  return {action, ""};
}

std::string VersionText(std::string_view version) {
  return fmt::sprintf("lumo %s\n", version);
}

std::string HelpText(std::string_view dataDirectory) {
  // The six values fill the six "%s" marks in order; plog::fileName is given twice because the
  // text names both the log and its ".1" predecessor.
  return fmt::sprintf(helpFormat, usageLine, dataDirectory, plog::fileName, plog::fileName,
                      constants::dataDragonURL, ui::CommandsText("  "));
}

std::string UsageText(std::string_view unknown) {
  // text::Printable prints control bytes in the argument escaped rather than sending them to the
  // terminal, and cuts a long argument.
  return fmt::sprintf(
      "lumo: unknown argument \"%s\"\n%sEnter \"lumo --help\" for what Lumo does.\n",
      text::Printable(unknown), usageLine);
}

}  // namespace lumo::cli
