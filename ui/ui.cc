/*
 * Runs the console dialogue. UI keeps the client source, the store and the champion data. Loop
 * writes the banner, then reads each line, trims its line end, strips its quotes and hands it to
 * AnswerLine, until reading stops.
 */
#include "ui/ui.h"

#include <string>
#include <string_view>
#include <utility>

#include "constants/constants.h"
#include "plog/plog.h"
#include "ui/answers.h"

namespace lumo::ui {
namespace {

// Flushed after each answer, so it shows before Loop blocks for the next line.
void writeLine(std::ostream& out, const std::string& line) {
  out << line;
  out.flush();
}

}  // namespace

UI::UI(ClientSource client, std::shared_ptr<settingsdb::SettingsDB> settingsDB,
       std::shared_ptr<const champdata::ChampionData> championData)
    : client(std::move(client)),
      settingsDB(std::move(settingsDB)),
      championData(std::move(championData)) {}

LoopEnd UI::Loop(std::istream& in, std::ostream& out, const std::function<void()>& banner) const {
  writeLine(out, fmt::sprintf("Lumo is running. Enter a champion name to save current keybindings "
                              "for that champion. Enter \"%s\" to save settings for all other "
                              "champions.\n",
                              constants::defaultEntry) +
                     std::string(helpPointer));
  if (banner) {
    banner();
  }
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
    // Only one "\r" goes: "Ahri\r\r\n" is answered as "Ahri\r".
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty()) {
      writeLine(out, "Empty input. Please try again\n");
      continue;
    }
    // Quotes are removed after the empty check, so a line of quotes alone is not answered as empty
    // input.
    std::erase(line, '"');
    // Fetched for each line, so champion data set while the dialogue runs is used from the next
    // line on; the shared pointer keeps it alive through the call.
    std::shared_ptr<const datadragon::models::ChampionMap> champions = championData->Get();
    AnswerLine(line, client, *settingsDB, champions.get(), out);
  }
}

UI NewUI(ClientSource client, std::shared_ptr<settingsdb::SettingsDB> settingsDB,
         std::shared_ptr<const champdata::ChampionData> championData) {
  return UI(std::move(client), std::move(settingsDB), std::move(championData));
}

}  // namespace lumo::ui
