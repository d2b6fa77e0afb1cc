/*
 * Lists the store's entries and resolves each name to its exact champion through one
 * ChampionNames. Each name that resolves to a single champion is passed to the store's move, and
 * each move that happens is written to `out` and to the log. A failure to list ends the call, and
 * a failed move is logged and skipped.
 */
#include "champdata/adopt.h"

#include <expected>
#include <string>
#include <vector>

#include <fmt/printf.h>

#include "champdata/names.h"
#include "constants/constants.h"
#include "plog/plog.h"
#include "text/printable.h"

namespace lumo::champdata {

void AdoptTypedEntries(const settingsdb::SettingsDB& settingsDB,
                       const datadragon::models::ChampionMap& champions, std::ostream& out) {
  std::expected<std::vector<std::string>, Error> listed = settingsDB.ListKeyBindings();
  if (!listed) {
    plog::ErrorfWithBackup("unable to look for entries saved under typed names: %s\n",
                           text::EscapeControls(listed.error().message));
    return;
  }
  // Only a name's exact champion matters here: the champions are folded once, and no
  // entry pays for suggestions.
  const ChampionNames names(&champions);
  for (const std::string& name : *listed) {
    if (name == constants::defaultEntry) {
      continue;
    }
    ResolvedName resolved = names.ResolveExact(name);
    // Names that resolve to no champion, or to several, are left where they are.
    if (resolved.kind != NameKind_CHAMPION) {
      continue;
    }
    std::expected<bool, Error> moved = settingsDB.MoveKeyBindings(name, resolved.entry);
    if (!moved) {
      plog::ErrorfWithBackup("%s\n", text::EscapeControls(moved.error().message));
      continue;
    }
    // False means the store moved nothing, as in the test's case where the champion's own entry
    // already exists, so nothing is told.
    if (!*moved) {
      continue;
    }
    // One string feeds both the log and `out`, so the two always match; the flush makes each
    // adoption show as it happens.
    std::string line = fmt::sprintf("Key bindings saved as \"%s\" are now used for %s.\n",
                                    text::Printable(name), text::Printable(resolved.entry));
    plog::Infof("%s", line);
    out << line;
    out.flush();
  }
}

}  // namespace lumo::champdata
