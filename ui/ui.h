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
  // Ends only with an error: the end-of-input error (see IsEndOfInput) when `in`
  // ends, also right after text without a line end, which is dropped; the client's
  // or the store's error unchanged when a line cannot be saved. Blocks while it
  // waits for a line. Meant for one thread; other threads may use the same client
  // and store meanwhile.
  [[nodiscard]] Error Loop(std::istream& in, std::ostream& out) const;

 private:
  std::shared_ptr<lolclient::LoLClient> lolClient;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB;
};

// The console record over `lolClient` and `settingsDB`. Requires: both are set.
UI NewUI(std::shared_ptr<lolclient::LoLClient> lolClient,
         std::shared_ptr<settingsdb::SettingsDB> settingsDB);

// True exactly for the error that Loop gives when its input has ended: the input
// will give no more lines, so a new Loop over it would end the same way.
bool IsEndOfInput(const Error& e);

}  // namespace lumo::ui
