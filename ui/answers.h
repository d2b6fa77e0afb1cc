// The console's answer to one line: saving the client's bindings under a champion's
// name, and the commands that start with "/".
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string_view>

#include "datadragon/models/championmap.h"
#include "errors/error.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"

namespace lumo::ui {

// The connection to the client found most recently, or nullptr while none has been
// found. Called from the console's thread each time a line needs the client.
using ClientSource = std::function<std::shared_ptr<const lolclient::LoLClient>()>;

// The line that follows the banner.
inline constexpr std::string_view helpPointer = "Enter /help for a list of commands.\n";

// Answers `line`, a console line without its line end and its double quotes that is
// not empty, on `out` (one write of whole lines, flushed). `champions` is the champion
// data at hand, or nullptr.
// - The lines of the command table (ui/commands.h: "/help", "/list", "/show NAME",
//   "/apply NAME", "/delete NAME", "/undo NAME"; the command word in any ASCII letter case, NAME
//   after one blank) do what /help says of them; any other line that starts with "/"
//   is answered as an unknown command, and a command without its NAME with a reminder.
// - Any other line is a name (champdata::ResolveName): the client's current bindings are read
//   and saved under the entry it names. A name that names no champion saves nothing
//   and asks nothing of the client.
// - NAME of a command names the entry that /list shows under exactly that name, byte for
//   byte; else the entry champdata::ResolveName gives, or else, when that has no entry, the entry
//   saved under NAME as typed (so entries saved under any name can still be shown,
//   applied and deleted).
// /undo NAME steps back the entry, or answers that nothing is kept for it.
// /list marks an entry that cannot be read: "NAME (cannot be read)".
// Only a save and /apply need the client (`client`). While none has been found, and when
// the connection is refused (the client has closed since), they are answered "The League
// client is not open. Nothing saved." (or "Nothing written.");
// a request that fails is logged and answered with its reason: "Key bindings could not
// be read from the League client (%s). Nothing saved." or "Key bindings could not be
// written into the League client (%s)."; nothing is saved then.
// Every failure is answered on `out`; nothing ends the dialogue. Every value from
// outside in an answer is made printable (text::Printable).
void AnswerLine(std::string_view line, const ClientSource& client,
                const settingsdb::SettingsDB& settingsDB,
                const datadragon::models::ChampionMap* champions, std::ostream& out);

}  // namespace lumo::ui
