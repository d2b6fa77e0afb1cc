// The console side: the user types a champion name, or "default", and the key
// bindings that the client uses at that moment are saved under that name; commands
// starting with "/" list, show, apply and delete what is saved.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <ostream>

#include "champdata/champdata.h"
#include "errors/error.h"
#include "settingsdb/settingsdb.h"
#include "ui/answers.h"

namespace lumo::ui {

// How a run of the console dialogue ended.
struct LoopEnd {
  // Why it ended, as the supervision logs it.
  Error error;
  // True when the input has ended: it gives no more lines, so a new run over it would
  // end the same way at once. False for every other failure, read errors included.
  bool inputEnded = false;
};

// The console dialogue over the client found most recently, the shared store and the
// shared champion data. It needs no client but for saves and /apply.
class UI {
 public:
  // Requires: all three pointers are set.
  UI(ClientSource client, std::shared_ptr<settingsdb::SettingsDB> settingsDB,
     std::shared_ptr<const champdata::ChampionData> championData);

  // Writes the banner and a line that points to "/help" to `out`, logs "UI loop
  // started", then handles `in` line by line until something fails:
  // - the line end ("\n", and one "\r" right before it) is removed;
  // - a line left empty is answered "Empty input. Please try again" and nothing
  //   else happens;
  // - otherwise every double quote is removed and what is left is answered by
  //   AnswerLine (ui/answers.h) with the champion data at hand at that moment.
  // A line has no length limit. Every answer is one write of whole lines, flushed.
  // Ends only with an error: "end of standard input", with inputEnded set, when `in`
  // ends, also right after text without a line end, which is dropped; "unable to read
  // standard input" when reading `in` fails otherwise. A client that is closed or
  // fails is answered line by line and never ends the dialogue. Blocks while it waits
  // for a line.
  // Meant for one thread; other threads may use the same client and store meanwhile.
  // `banner`, when set, is called once the banner has been written.
  [[nodiscard]] LoopEnd Loop(std::istream& in, std::ostream& out,
                             const std::function<void()>& banner = {}) const;

 private:
  ClientSource client;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB;
  std::shared_ptr<const champdata::ChampionData> championData;
};

// The console record over `client`, `settingsDB` and `championData`.
// Requires: all three are set.
UI NewUI(ClientSource client, std::shared_ptr<settingsdb::SettingsDB> settingsDB,
         std::shared_ptr<const champdata::ChampionData> championData);

}  // namespace lumo::ui
