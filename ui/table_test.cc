/*
 * Checks KeyBindingsTable in three ways: on the client fixture, on ten-character bindings in all
 * 28 slots for the 80-column width, and on single unusual values in evtCastSpell1 for how one cell
 * shows them. read parses the JSON and keeps going after a failed parse, and linesOf splits a
 * table into its rows.
 */
#include "ui/table.h"

#include <sstream>
#include <string>
#include <vector>

#include <fmt/printf.h>
#include <gtest/gtest.h>

#include "json/json.h"
#include "keybindings/gameevents.h"
#include "keybindings/keybindings.h"
#include "testutil/fixtures.h"

namespace lumo::ui {
namespace {

keybindings::KeyBindings read(std::string_view text) {
  auto kb = keybindings::ReadKeyBindings(text, json::Extent_FIRST_VALUE);
  EXPECT_TRUE(kb.has_value()) << kb.error().message;
  // After a failed expectation the test goes on with empty bindings, so its later checks still
  // report.
  return kb ? *kb : keybindings::KeyBindings{};
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each line feed, so for ASCII text a line's size is its width in columns.
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST(KeyBindingsTableTest, TheClientsBindingsAsAnAlignedTable) {
  std::string table = KeyBindingsTable(read(testutil::ReadFixture("client/input-settings.json")));
  EXPECT_EQ(table,
            "                                  Q           W           E           R\n"
            "cast                              [q]         [w]         [e]         [x]\n"
            "normal cast                       -           -           -           -\n"
            "self cast                         [Alt][q],   [Alt][w],   [Alt][e],   [Alt][r],\n"
            "smart cast                        -           -           -           [Shift][r]\n"
            "smart cast with indicator         [Shift][q]  [Shift][w]  [Shift][e]  -\n"
            "smart + self cast                 -           -           -           -\n"
            "smart + self cast with indicator  -           -           -           -\n");
}

TEST(KeyBindingsTableTest, OrdinaryBindingsStayWithinEightyColumns) {
  // Ten characters in every slot: the widest ordinary binding.
  std::string all = R"({"GameEvents":{)";
  for (const keybindings::Slot& slot : keybindings::slots) {
    // Each slot's key gets "[Shift][N]" with N its spell number: ten characters.
    all += fmt::sprintf(R"("%s":"[Shift][%d]",)", slot.key, slot.spell);
  }
  // Turns the comma after the last slot into GameEvents' closing brace; the next line closes the
  // outer object.
  all.back() = '}';
  all += "}";
  std::vector<std::string> lines = linesOf(KeyBindingsTable(read(all)));
  ASSERT_EQ(lines.size(), 8u);
  // 71 = 32 label columns + three spell columns of 2 + 10, + 2 + "R": the header's last cell keeps
  // no padding.
  EXPECT_EQ(lines[0].size(), 71u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // 80 = 32 + 4 × (2 blanks + 10 characters).
    EXPECT_EQ(lines[i].size(), 80u);
  }
  EXPECT_EQ(lines[7],
            "smart + self cast with indicator  [Shift][1]  [Shift][2]  [Shift][3]  [Shift][4]");
}

TEST(KeyBindingsTableTest, CellsShowTheKeysReadablyAndSafely) {
  struct Case {
    std::string slot;  // the JSON string of evtCastSpell1, quotes included
    std::string cell;
  };
  // Each case puts one JSON string into evtCastSpell1 and gives the cell expected. An empty
  // string, "null" and "[<Unbound>]" alone print "-", control characters print escaped, and a
  // 300-character binding is cut to 256 characters and "...".
  const Case cases[] = {
      {R"("")", "-"},
      {R"("null")", "-"},
      {R"("[<Unbound>]")", "-"},
      {R"("[Shift][\u003cUnbound\u003e]")", "[Shift][<Unbound>]"},
      {R"("[<Unbound>],[Shift][q]")", "[<Unbound>],[Shift][q]"},
      {R"("[\u00e9]")", "[é]"},
      {R"("[\u001b[31m]\n")", "[\\x1b[31m]\\n"},
      {R"("[\u0085]")", "[\\u0085]"},
      {"\"" + std::string(300, 'k') + "\"", std::string(256, 'k') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    std::string table =
        KeyBindingsTable(read(R"({"GameEvents":{"evtCastSpell1":)" + c.slot + "}}"));
    std::vector<std::string> lines = linesOf(table);
    ASSERT_EQ(lines.size(), 8u);
    std::string row = lines[1];
    ASSERT_EQ(row.rfind("cast  ", 0), 0u) << row;
    // The Q cell starts at 34: the 32-column label and the two-blank gap.
    std::string cell = row.substr(34);
    // The cell ends at the two-blank gap before W, or at the row's end.
    cell = cell.substr(0, cell.find("  "));
    EXPECT_EQ(cell, c.cell);
    // Every row keeps its columns: the Q column is as wide as its widest cell.
    EXPECT_EQ(lines[2].substr(34, 1), "-");
    // No raw escape byte reaches the table.
    EXPECT_EQ(table.find('\x1b'), std::string::npos);
  }
}

}  // namespace
}  // namespace lumo::ui
