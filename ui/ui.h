// The console side: the user types a champion name, or "default", and the key
// bindings that the client uses at that moment are saved under that name.
#pragma once

#include <istream>
#include <memory>
#include <ostream>

#include "errors/error.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"

namespace lumo::ui {

// How a run of the console dialogue ended.
struct LoopEnd {
  // Why it ended, as the supervision logs it.
  Error error;
  // True when the input has ended: it gives no more lines, so a new run over it would
  // end the same way at once. False for every other failure, read errors included.
  bool inputEnded = false;
};

// The console dialogue over one client connection and the shared store.
class UI {
 public:
  // Requires: both pointers are set.
  UI(std::shared_ptr<lolclient::LoLClient> lolClient,
     std::shared_ptr<settingsdb::SettingsDB> settingsDB);

  // Writes the banner to `out`, logs "UI loop started", then handles `in` line by
  // line until something fails:
  // - the line end ("\n", and one "\r" right before it) is removed;
  // - a line left empty is answered "Empty input. Please try again" and nothing
  //   else happens;
  // - otherwise every double quote is removed, the client's current bindings are
  //   read and stored under what is left, and the saved answer is written.
  // A line has no length limit. Every answer is one write of a whole line, flushed.
  // Ends only with an error: "end of standard input", with inputEnded set, when `in`
  // ends, also right after text without a line end, which is dropped; "unable to read
  // standard input" when reading `in` fails otherwise; the client's or the store's
  // error unchanged when a line cannot be saved. Blocks while it waits for a line.
  // Meant for one thread; other threads may use the same client and store meanwhile.
  [[nodiscard]] LoopEnd Loop(std::istream& in, std::ostream& out) const;

 private:
  std::shared_ptr<lolclient::LoLClient> lolClient;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB;
};

// The console record over `lolClient` and `settingsDB`. Requires: both are set.
UI NewUI(std::shared_ptr<lolclient::LoLClient> lolClient,
         std::shared_ptr<settingsdb::SettingsDB> settingsDB);

}  // namespace lumo::ui
