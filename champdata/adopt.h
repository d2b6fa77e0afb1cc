// Adoption of entries saved under a typed name ("kaisa", "monkeyking") by the champion
// they name, so that champion select, which reads the champion's own entry
// ("kai'sa", "wukong"), finds them.
#pragma once

#include <ostream>

#include "datadragon/models/championmap.h"
#include "settingsdb/settingsdb.h"

namespace lumo::champdata {

// Renames each stored entry whose listed name resolves (ResolveName; its exact champion
// alone, ChampionNames::ResolveExact) to exactly one champion whose entry is another
// file, to that champion's entry, when the champion has none yet
// (SettingsDB::MoveKeyBindings: one step, never over a file), with its kept text when
// the champion has none, so that /undo under the champion's name finds it. An entry
// whose champion has one already, the default entry, what is not a regular file, and
// names that resolve to no champion or to several are left alone; nothing is ever
// removed. Each adopted entry is told on `out` in one write, "Key bindings saved as
// \"%s\" are now used for %s.\n" (the name as /list shows it, the champion's name, both
// text::Printable), and logged. A failure to list or to rename is logged and passed
// over. Blocks for the directory listing and the renames; the champions are folded once
// per call. Safe beside the store's other operations: an entry written meanwhile is
// never replaced.
void AdoptTypedEntries(const settingsdb::SettingsDB& settingsDB,
                       const datadragon::models::ChampionMap& champions, std::ostream& out);

}  // namespace lumo::champdata
