// Starting a program on Windows, as plain text work that every platform can test: the
// one command line the child parses its arguments from and the files that may hold the
// program.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace lumo::opsys {

// `arg` written so that the child's parser (CommandLineToArgvW and the C runtime's
// start-up code) gives it back unchanged: as it is when it is non-empty and holds no
// blank, tab, line feed, vertical tab or double quote; otherwise inside double quotes,
// each double quote escaped with a backslash, and the backslashes right before a double
// quote or before the closing quote doubled. Other backslashes stay single.
std::string QuoteWindowsArgument(std::string_view arg);

// The command line that runs `program` with `args`: the program name, then every
// argument quoted as above, separated by single blanks. The program name follows its
// own rule (no escapes): it is put in double quotes only when it holds a blank or tab.
// Fails when any text holds a NUL character, or the program name a double quote, since
// no command line can carry them.
[[nodiscard]] std::expected<std::string, Error> WindowsCommandLine(
    std::string_view program, const std::vector<std::string>& args);

// The files that may hold `program`, in the order to try them; the first one that exists
// is the program. `path` is the value of PATH: folders separated by ";", each possibly
// in double quotes.
// - A program name that holds "\", "/" or ":" names its file itself: only that path.
// - Otherwise each folder of `path` in order. Empty and relative folders (such as ".")
//   are skipped, so the current folder never supplies the program.
// - A name that ends in ".exe" or ".com" (any letter case) is tried as it is; any other
//   name with ".com" and then ".exe" appended. Scripts (".bat", ".cmd") are never
//   tried: cmd.exe would read their arguments by its own rules, where the quoting above
//   does not hold.
// An empty program name has no candidates.
std::vector<std::string> WindowsProgramCandidates(std::string_view program, std::string_view path);

}  // namespace lumo::opsys
