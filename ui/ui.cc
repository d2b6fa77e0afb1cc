#include "ui/ui.h"

#include <string>
#include <string_view>
#include <utility>

#include "constants/constants.h"
#include "plog/plog.h"

namespace lumo::ui {
namespace {

void writeLine(std::ostream& out, const std::string& line) {
  out << line;
  out.flush();
}

}  // namespace

UI::UI(std::shared_ptr<lolclient::LoLClient> lolClient,
       std::shared_ptr<settingsdb::SettingsDB> settingsDB)
    : lolClient(std::move(lolClient)), settingsDB(std::move(settingsDB)) {}

LoopEnd UI::Loop(std::istream& in, std::ostream& out) const {
  writeLine(out, fmt::sprintf("Lumo is running. Enter a champion name to save current keybindings "
                              "for that champion. Enter \"%s\" to save settings for all other "
                              "champions.\n",
                              constants::defaultEntry));
  plog::Infof("UI loop started");
  std::string line;
  for (;;) {
    // A line counts only with its line feed: text cut off by the end of the input
    // is dropped.
    if (!std::getline(in, line) || in.eof()) {
      if (in.eof()) {
        return LoopEnd{Error{"end of standard input"}, true};
      }
      return LoopEnd{Error{"unable to read standard input"}};
    }
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty()) {
      writeLine(out, "Empty input. Please try again\n");
      continue;
    }
    std::erase(line, '"');
    std::expected<keybindings::KeyBindings, Error> keyBindings = lolClient->GetKeyBindings();
    if (!keyBindings) {
      return LoopEnd{keyBindings.error()};
    }
    std::expected<void, Error> saved = settingsDB->PutKeyBindings(line, *keyBindings);
    if (!saved) {
      return LoopEnd{saved.error()};
    }
    writeLine(out, "Key bindings saved. Please enter another champion name, or \"default\".\n");
  }
}

UI NewUI(std::shared_ptr<lolclient::LoLClient> lolClient,
         std::shared_ptr<settingsdb::SettingsDB> settingsDB) {
  return UI(std::move(lolClient), std::move(settingsDB));
}

}  // namespace lumo::ui
