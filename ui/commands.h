// The console's commands: the one table from which the console recognises a command
// and prints /help, and from which `lumo --help` lists them. It needs nothing else, so
// the command line (cli) links it without the rest of the console.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace lumo::ui {

// What a console line asks for.
enum CommandKind : int {
  CommandKind_SAVE = 0,  // a line that is not a command: a name to save under
  CommandKind_HELP = 1,
  CommandKind_LIST = 2,
  CommandKind_SHOW = 3,
  CommandKind_APPLY = 4,
  CommandKind_DELETE = 5,
  CommandKind_UNDO = 6,
};

struct Command {
  CommandKind kind;
  std::string_view name;         // the command word, "/show"; empty for a name
  std::string_view argument;     // "NAME", or empty when the command takes none
  std::string_view description;  // one line, lower case, no full stop
};

// Every console line, in the order in which the help texts list them.
inline constexpr std::array<Command, 7> commands = {{
    {CommandKind_HELP, "/help", "", "shows these commands"},
    {CommandKind_LIST, "/list", "", "lists the saved key bindings"},
    {CommandKind_SHOW, "/show", "NAME", "shows the key bindings saved for NAME as a table"},
    {CommandKind_APPLY, "/apply", "NAME",
     "writes the key bindings saved for NAME into the client now"},
    {CommandKind_DELETE, "/delete", "NAME", "deletes the key bindings saved for NAME"},
    {CommandKind_UNDO, "/undo", "NAME",
     "undoes the last change to the key bindings saved for NAME"},
    {CommandKind_SAVE, "", "NAME",
     "saves the client's current key bindings for NAME (or \"default\")"},
}};

// One line per command, in table order: `indent`, the usage as typed ("/show NAME",
// "/list", "NAME") padded to 15 columns, the description, "\n". Both /help (no indent) and `lumo
// --help` print it.
std::string CommandsText(std::string_view indent);

}  // namespace lumo::ui
