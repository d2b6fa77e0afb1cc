/*
 * Tests AdoptTypedEntries in a temporary working directory that is itself the store's folder. Each
 * case clears the directory, writes its own files and runs the adoption with standard error
 * captured. It then compares the files left, the text written to the stream and, in the first
 * test, the log lines against what the case expects.
 */
#include "champdata/adopt.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "datadragon/models/championmap.h"
#include "datadragon/models/champions.h"
#include "opsys/opsys.h"
#include "settingsdb/settingsdb.h"
#include "testutil/capture.h"
#include "testutil/fixtures.h"
#include "testutil/workdir.h"

namespace lumo::champdata {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;  // file name -> content

// Keys are numbered from 1 in the order given, so {{"Kaisa", "Kai'Sa"}, {"MonkeyKing", "Wukong"}}
// gives keys "1" and "2"; only Key, ID and Name are set.
datadragon::models::ChampionMap championsOf(
    const std::vector<std::pair<std::string, std::string>>& idsAndNames) {
  datadragon::models::ChampionMap map;
  int key = 1;
  for (const auto& [id, name] : idsAndNames) {
    datadragon::models::Champion c;
    c.Key = std::to_string(key++);
    c.ID = id;
    c.Name = name;
    map.emplace(c.Key, c);
  }
  return map;
}

// The regular files of the working directory with their content.
Files filesHere() {
  Files files;
  // Only the top level is read and folders are skipped, so a case compares its entry files alone.
  for (const fs::directory_entry& e : fs::directory_iterator(".")) {
    if (e.is_regular_file()) {
      files[e.path().filename().string()] = testutil::ReadFile(e.path());
    }
  }
  return files;
}

class AdoptTest : public testutil::InTempDirTest {};

TEST_F(AdoptTest, TypedNamesAreAdoptedByTheirOneChampion) {
  // "Jar Van" and "JarVan" both fold to "jarvan": "jar_van" names neither alone.
  const datadragon::models::ChampionMap champions = championsOf({{"Kaisa", "Kai'Sa"},
                                                                 {"MonkeyKing", "Wukong"},
                                                                 {"Nunu", "Nunu & Willump"},
                                                                 {"Ahri", "Ahri"},
                                                                 {"JarVanA", "Jar Van"},
                                                                 {"JarVanB", "JarVan"}});
  // One run of the adoption: the files before it, the files expected after it, and the exact text
  // expected on the stream ("" when nothing is adopted).
  struct Case {
    std::string what;
    Files before;
    Files after;
    std::string out;
  };
  // All cases share one directory, one store and one champion map, and each starts by clearing the
  // files the one before it left behind.
  const Case cases[] = {
      {"one typed entry",
       {{"kaisa.json", "k"}},
       {{"kai'sa.json", "k"}},
       "Key bindings saved as \"kaisa\" are now used for Kai'Sa.\n"},
      {"typed by id and by part of the name",
       {{"monkeyking.json", "m"}, {"nunu.json", "n"}},
       {{"wukong.json", "m"}, {"nunu & willump.json", "n"}},
       "Key bindings saved as \"monkeyking\" are now used for Wukong.\n"
       "Key bindings saved as \"nunu\" are now used for Nunu & Willump.\n"},
      {"a pair: the champion's own entry stays, so does the typed one",
       {{"kaisa.json", "typed"}, {"kai'sa.json", "own"}},
       {{"kaisa.json", "typed"}, {"kai'sa.json", "own"}},
       ""},
      {"a name resolving to nothing", {{"nobody.json", "x"}}, {{"nobody.json", "x"}}, ""},
      {"a name resolving to several", {{"jar_van.json", "x"}}, {{"jar_van.json", "x"}}, ""},
      {"the default entry", {{"default.json", "d"}}, {{"default.json", "d"}}, ""},
      {"the champions' own files",
       {{"ahri.json", "a"}, {"wukong.json", "w"}, {"nunu & willump.json", "n"}},
       {{"ahri.json", "a"}, {"wukong.json", "w"}, {"nunu & willump.json", "n"}},
       ""},
      {"a name with a control character is shown escaped",
       {{"kai\x01sa.json", "k"}},
       {{"kai'sa.json", "k"}},
       "Key bindings saved as \"kai\\x01sa\" are now used for Kai'Sa.\n"},
      {"a name the store refuses", {{"kai\\sa.json", "k"}}, {{"kai\\sa.json", "k"}}, ""},
      {"files that are not entries",
       {{"kaisa.txt", "t"}, {".lumo.lock", ""}},
       {{"kaisa.txt", "t"}, {".lumo.lock", ""}},
       ""},
  };
  // The store reads the working directory itself, so the files a case writes are its entries.
  settingsdb::SettingsDB store(".", opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only regular files are removed here, which is enough because these cases make no folders.
    for (const auto& [name, content] : filesHere()) {
      fs::remove(name);
    }
    for (const auto& [name, content] : c.before) {
      std::ofstream(name, std::ios::binary) << content;
    }
    std::ostringstream out;
    // Capturing starts before the call and ends right after it, so the log holds only this case's
    // lines.
    testing::internal::CaptureStderr();
    AdoptTypedEntries(store, champions, out);
    std::string log = testutil::CapturedStderr();
    EXPECT_EQ(filesHere(), c.after);
    EXPECT_EQ(out.str(), c.out);
    // Each line is logged too.
    std::istringstream said(c.out);
    for (std::string line; std::getline(said, line);) {
      // Each stream line must appear in the log after a space and end with a newline, matching as
      // a line's tail after whatever the log puts in front of it.
      EXPECT_NE(log.find(" " + line + "\n"), std::string::npos) << log;
    }
  }
}

// The files of the working directory and of its folder of kept texts, with their
// content ("history/kaisa.json"); a folder shows as "<folder>".
Files storeFiles() {
  // Both the top level and "history" are listed, with "history/" in front of the names inside it.
  // A folder shows as "<folder>", in the same notation the cases use.
  Files files;
  for (const char* folder : {".", "history"}) {
    if (!fs::is_directory(folder)) {
      continue;
    }
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      std::string name = e.path().filename().string();
      // The "history" folder is skipped at the top level because its contents are listed under
      // their own keys.
      if (name == "history") {
        continue;
      }
      std::string key = std::string(folder) == "." ? name : std::string(folder) + "/" + name;
      files[key] = e.is_regular_file() ? testutil::ReadFile(e.path()) : "<folder>";
    }
  }
  return files;
}

// An entry's kept text goes with it, so that an undo under the champion's name finds
// it; it stays when the champion has a kept text of its own. Only a text is adopted.
TEST_F(AdoptTest, TheKeptTextGoesWithTheAdoptedEntry) {
  const datadragon::models::ChampionMap champions = championsOf({{"Kaisa", "Kai'Sa"}});
  const std::string adopted = "Key bindings saved as \"kaisa\" are now used for Kai'Sa.\n";
  struct Case {
    std::string what;
    Files before;
    Files after;
    std::string out;
  };
  // In the second case the entry moves even though its kept text cannot, because the champion
  // already has one; both kept texts stay as they were.
  const Case cases[] = {
      {"the kept text moves with the entry",
       {{"kaisa.json", "second"}, {"history/kaisa.json", "first"}},
       {{"kai'sa.json", "second"}, {"history/kai'sa.json", "first"}},
       adopted},
      {"the champion's own kept text stays, and so does the typed one",
       {{"kaisa.json", "second"}, {"history/kaisa.json", "first"}, {"history/kai'sa.json", "own"}},
       {{"kai'sa.json", "second"}, {"history/kaisa.json", "first"}, {"history/kai'sa.json", "own"}},
       adopted},
      {"the champion's own entry: nothing moves",
       {{"kaisa.json", "typed"}, {"history/kaisa.json", "first"}, {"kai'sa.json", "own"}},
       {{"kaisa.json", "typed"}, {"history/kaisa.json", "first"}, {"kai'sa.json", "own"}},
       ""},
      {"a folder under the typed name is no text to adopt",
       {{"kaisa.json", "<folder>"}, {"history/kaisa.json", "first"}},
       {{"kaisa.json", "<folder>"}, {"history/kaisa.json", "first"}},
       ""},
  };
  settingsdb::SettingsDB store(".", opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all is used because these cases make folders, and "history" is made again each time,
    // so every case starts with it empty.
    for (const fs::directory_entry& e : fs::directory_iterator(".")) {
      fs::remove_all(e.path());
    }
    fs::create_directory("history");
    for (const auto& [name, content] : c.before) {
      // "<folder>" makes a directory under that name, matching how storeFiles reports one.
      if (content == "<folder>") {
        fs::create_directory(name);
      } else {
        std::ofstream(name, std::ios::binary) << content;
      }
    }
    std::ostringstream out;
    testing::internal::CaptureStderr();
    AdoptTypedEntries(store, champions, out);
    // Standard error is captured only to keep the log out of the test's output; it is not checked
    // here.
    testutil::CapturedStderr();
    EXPECT_EQ(storeFiles(), c.after);
    EXPECT_EQ(out.str(), c.out);
  }
}

}  // namespace
}  // namespace lumo::champdata
