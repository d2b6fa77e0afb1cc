// The console's answer to one line: saving the client's bindings under a champion's
// name, and the commands that start with "/".
#pragma once

#include <expected>
#include <ostream>
#include <string_view>

#include "datadragon/models/championmap.h"
#include "errors/error.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"

namespace lumo::ui {

// The line that follows the banner.
inline constexpr std::string_view helpPointer = "Enter /help for a list of commands.\n";

// Answers `line`, a console line without its line end and its double quotes that is
// not empty, on `out` (one write of whole lines, flushed). `champions` is the champion
// data at hand, or nullptr.
// - The lines of the command table (ui/commands.h: "/help", "/list", "/show NAME",
//   "/apply NAME", "/delete NAME"; the command word in any ASCII letter case, NAME
//   after one blank) do what /help says of them; any other line that starts with "/"
//   is answered as an unknown command, and a command without its NAME with a reminder.
// - Any other line is a name (ResolveName): the client's current bindings are read
//   and saved under the entry it names. A name that names no champion saves nothing
//   and asks nothing of the client.
// - NAME of a command names the entry ResolveName gives, or else, when that has no
//   entry, the entry saved under NAME as typed (so entries saved under any name can
//   still be shown, applied and deleted).
// Answers store failures (a refused name, an unreadable entry) on `out` and succeeds.
// Fails only with the client's error, unchanged, when the client's bindings cannot be
// read (saving) or written (/apply); then nothing is saved.
// Every value from outside in an answer is made printable (text::Printable).
[[nodiscard]] std::expected<void, Error> AnswerLine(
    std::string_view line, const lolclient::LoLClient& lolClient,
    const settingsdb::SettingsDB& settingsDB, const datadragon::models::ChampionMap* champions,
    std::ostream& out);

}  // namespace lumo::ui
