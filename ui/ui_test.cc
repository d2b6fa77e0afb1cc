/*
 * Drives UI::Loop end to end over a fake client that serves the settings API, with a store in a
 * fresh temporary working directory. UITest runs with no champion data, so names are saved as
 * typed, with the unchecked note; UIWithChampionsTest loads a champion list, so names resolve and
 * suggestions appear. run builds a new UI for each call over a ClientSource that reads lolClient
 * at call time, so a test can drop or replace the connection between runs. Checks compare the
 * whole console output, the file names left in the store, and the requests and patches the fake
 * recorded.
 */
#include "ui/ui.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "champdata/adopt.h"
#include "champdata/champdata.h"
#include "constants/constants.h"
#include "datadragon/models/championmap.h"
#include "datadragon/models/champions.h"
#include "json/json.h"
#include "keybindings/keybindings.h"
#include "lolclient/lolclient.h"
#include "opsys/opsys.h"
#include "settingsdb/settingsdb.h"
#include "testutil/capture.h"
#include "testutil/fakeclient_suite.h"
#include "testutil/fixtures.h"
#include "testutil/testutil.h"
#include "ui/table.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace lumo::ui {
namespace {

namespace fs = std::filesystem;

// Every run's output begins with this: the banner Loop writes, with the help pointer after it.
const std::string banner =
    "Lumo is running. Enter a champion name to save current keybindings for that champion. "
    "Enter \"default\" to save settings for all other champions.\n"
    "Enter /help for a list of commands.\n";
// The answer to a save of "default", and the first line of an unchecked save's answer.
const std::string saved =
    "Key bindings saved. Please enter another champion name, or \"default\".\n";
// A name saved while no champion data is at hand.
const std::string unchecked =
    saved + "(The name could not be checked: champion data is not available yet.)\n";
const std::string emptyInput = "Empty input. Please try again\n";
// The path the fake records for each read and write of the key bindings.
const std::string settingsPath = "/lol-game-settings/v1/input-settings";

// Only the top level, as a set, so checks do not depend on directory order; the history folder
// appears as one name.
std::set<std::string> listDir(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// One fake client for the whole suite; each test gets its defaults back, a fresh
// working directory for the store, and a new connection.
class UITest : public testutil::FakeClientSuite {
 protected:
  static void SetUpTestSuite() { StartFake("ui-test-token"); }

  void SetUp() override {
    FakeClientSuite::SetUp();
    // A fatal failure in the base setup ends here, before the working directory is changed.
    if (HasFatalFailure()) {
      return;
    }
    oldCwd = fs::current_path();
    auto made = testutil::NewTempDir();
    ASSERT_TRUE(made.has_value()) << made.error().message;
    dir.emplace(std::move(*made));
    // The store's files appear in the working directory, as every listDir check over dir->Path()
    // relies on.
    fs::current_path(dir->Path());
    settingsDB = std::make_shared<settingsdb::SettingsDB>(
        "LumoData", opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"));
    // A new connection for every test, to the fake's port with its token.
    lolClient = std::make_shared<lolclient::LoLClient>(lolclient::NewLoLClient(
        fake->Token(), std::string(constants::clientURL), fake->PortText()));
  }

  void TearDown() override {
    // The old working directory comes back before the temporary one is removed.
    fs::current_path(oldCwd);
    lolClient.reset();
    dir.reset();
  }

  // Runs one Loop over `input`; gives how it ended and sets `output`.
  LoopEnd run(const std::string& input) {
    std::istringstream in(input);
    return run(in);
  }
  LoopEnd run(std::istream& in) {
    std::ostringstream out;
    // Reads lolClient at each call rather than once, so a reset or replaced connection counts from
    // the next line on; clientAsked counts the calls.
    ClientSource client = [this]() -> std::shared_ptr<const lolclient::LoLClient> {
      ++clientAsked;
      return lolClient;
    };
    // A new UI for every run; output holds only this run's writes.
    LoopEnd end = NewUI(client, settingsDB, championData).Loop(in, out);
    output = out.str();
    return end;
  }

  // The text the store writes for the client's current settings.
  std::string storedSettings() {
    auto current = fake->InputSettings();
    EXPECT_TRUE(current.has_value());
    // If the reply is missing, an empty text is parsed; whatever fails, the result is still
    // written from empty bindings, so callers always get a string.
    auto kb = keybindings::ReadKeyBindings(current ? *current : "", json::Extent_FIRST_VALUE);
    EXPECT_TRUE(kb.has_value()) << kb.error().message;
    return keybindings::WriteKeyBindings(kb ? *kb : keybindings::KeyBindings{});
  }

  // The paths of the API requests since the last Reset.
  std::vector<std::string> requestPaths() {
    std::vector<std::string> paths;
    auto requests = fake->Requests();
    // A failed fetch fails the test and gives no paths.
    EXPECT_TRUE(requests.has_value()) << requests.error().message;
    if (requests) {
      for (const testutil::FakeRequest& r : *requests) {
        // Each request as "METHOD path", such as "GET /lol-game-settings/v1/input-settings".
        paths.push_back(r.Method + " " + r.Path);
      }
    }
    return paths;
  }

  fs::path oldCwd;
  std::optional<testutil::TempDir> dir;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB;
  // The connection the console is given; nullptr: no client has been found.
  std::shared_ptr<lolclient::LoLClient> lolClient;
  // How often the console asked for the connection.
  int clientAsked = 0;
  // Empty unless a test fills it: no champion data at hand.
  std::shared_ptr<champdata::ChampionData> championData =
      std::make_shared<champdata::ChampionData>();
  std::string output;
};

TEST_F(UITest, SavesTheClientsBindingsUnderTheName) {
  // Stderr is captured to find the log line Loop writes on start.
  testing::internal::CaptureStderr();
  LoopEnd e = run("Ahri\n");
  std::string log = testutil::CapturedStderr();
  EXPECT_TRUE(e.inputEnded) << e.error.message;
  EXPECT_EQ(e.error.message, "end of standard input");
  EXPECT_EQ(output, banner + unchecked);
  // "UI loop started\n" is 16 bytes, and in this run it is the last thing logged, the save
  // included.
  ASSERT_GE(log.size(), 16u);
  EXPECT_EQ(log.substr(log.size() - 16), "UI loop started\n") << log;
  // Without champion data the typed name is kept, and the file takes it in lower case.
  EXPECT_EQ(listDir(dir->Path()), std::set<std::string>{"ahri.json"});
  EXPECT_EQ(testutil::ReadFile(dir->Path() / "ahri.json"), storedSettings());
  // A save reads the bindings once and writes nothing into the client.
  EXPECT_EQ(requestPaths(), std::vector<std::string>{"GET " + settingsPath});
}

TEST_F(UITest, LinesThatNameOneEntry) {
  struct Case {
    std::string input;
    std::string file;
  };
  // Each line and the one file it must leave. The line end goes with one "\r", every double quote
  // goes wherever it stands, and "default" is matched in any case. Blanks around a name stay, a
  // line of quotes alone saves under an empty name, a second "\r" stays in the name, and 200000
  // quotes around Zed are all removed.
  const Case cases[] = {
      {"default\n", "default.json"},
      {"default\r\n", "default.json"},
      {"DEFAULT\r\n", "default.json"},
      {"\"Default\"\n", "default.json"},
      {"de\"fau\"lt\"\r\n", "default.json"},
      {"Kai'Sa\n", "kai'sa.json"},
      {"\"Dr. Mundo\"\r\n", "dr. mundo.json"},
      {" Lee Sin \n", " lee sin .json"},
      {"\"\"\n", ".json"},
      {"\"\r\n", ".json"},
      {"Ahri\r\r\n", "ahri\r.json"},
      {std::string(100000, '"') + "Zed" + std::string(100000, '"') + "\n", "zed.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The store is emptied before each case, so exactly one file is expected.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir->Path())) {
      fs::remove(entry.path());
    }
    LoopEnd e = run(c.input);
    EXPECT_TRUE(e.inputEnded) << e.error.message;
    EXPECT_EQ(e.error.message, "end of standard input");
    // Only the default entry is saved without the note that the name was not checked.
    EXPECT_EQ(output, banner + (c.file == "default.json" ? saved : unchecked));
    EXPECT_EQ(listDir(dir->Path()), std::set<std::string>{c.file});
    EXPECT_EQ(testutil::ReadFile(dir->Path() / c.file), storedSettings());
  }
}

TEST_F(UITest, EmptyLinesAskNothingOfTheClient) {
  // The middle line is empty once its "\r" is removed, so all three are answered as empty input.
  LoopEnd e = run("\n\r\n\n");
  EXPECT_TRUE(e.inputEnded) << e.error.message;
  EXPECT_EQ(e.error.message, "end of standard input");
  EXPECT_EQ(output, banner + emptyInput + emptyInput + emptyInput);
  EXPECT_TRUE(listDir(dir->Path()).empty());
  // An empty line never asks the fake for anything.
  EXPECT_TRUE(requestPaths().empty());
}

TEST_F(UITest, EveryLineIsAnsweredInTurn) {
  LoopEnd e = run("Ahri\n\nZed\r\n");
  EXPECT_TRUE(e.inputEnded) << e.error.message;
  EXPECT_EQ(e.error.message, "end of standard input");
  EXPECT_EQ(output, banner + unchecked + emptyInput + unchecked);
  EXPECT_EQ(listDir(dir->Path()), (std::set<std::string>{"ahri.json", "zed.json"}));
  EXPECT_EQ(requestPaths(),
            (std::vector<std::string>{"GET " + settingsPath, "GET " + settingsPath}));
}

TEST_F(UITest, EndOfInputEndsTheLoop) {
  struct Case {
    std::string input;
    std::string output;
    std::set<std::string> files;
  };
  // Text after the last line feed is dropped, with or without a "\r", and only the lines before it
  // are answered.
  const Case cases[] = {
      {"", banner, {}},
      {"Ahri", banner, {}},
      {"Ahri\r", banner, {}},
      {"Ahri\nZed", banner + unchecked, {"ahri.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    for (const fs::directory_entry& entry : fs::directory_iterator(dir->Path())) {
      fs::remove(entry.path());
    }
    LoopEnd e = run(c.input);
    EXPECT_TRUE(e.inputEnded) << e.error.message;
    EXPECT_EQ(e.error.message, "end of standard input");
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(listDir(dir->Path()), c.files);
  }
  // Over all four cases the one request is the save of Ahri in the last case.
  EXPECT_EQ(requestPaths(), std::vector<std::string>{"GET " + settingsPath});
}

// A client that has closed since it was found (the connection is refused) is not open;
// one that answers with what is not key bindings is answered with the reason. Each line
// is answered at once, nothing is saved or written, and the console goes on.
TEST_F(UITest, AFailingClientIsAnsweredLineByLineAndTheLoopGoesOn) {
  // An entry to apply, written as the store would write it.
  std::ofstream(dir->Path() / "default.json", std::ios::binary) << storedSettings();
  // From here the fake refuses connections until StartServing.
  ASSERT_TRUE(fake->StopServing().has_value());
  testing::internal::CaptureStderr();
  LoopEnd e = run("Ahri\nZed\n/apply default\n");
  std::string log = testutil::CapturedStderr();
  lolclient::RequestFailureKind failure = lolclient::RequestFailureKind_OTHER;
  // A direct request on the same connection, while still refused, gives the failure kind the
  // console met.
  auto direct = lolClient->GetKeyBindings(&failure);
  // Served again before any ASSERT can end the test, so later tests find the fake running.
  ASSERT_TRUE(fake->StartServing(fake->Token()).has_value());
  EXPECT_TRUE(e.inputEnded) << e.error.message;
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(failure, lolclient::RequestFailureKind_REFUSED);
  // The refusal is answered as a closed client, one answer per line, and the loop reads on after
  // each.
  EXPECT_EQ(output, banner +
                        "The League client is not open. Nothing saved.\n"
                        "The League client is not open. Nothing saved.\n"
                        "The League client is not open. Nothing written.\n");
  // The log keeps the reason.
  EXPECT_NE(log.find("console save failed: Error performing GetKeyBindings request: "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("console apply failed: Error performing PatchKeyBindings request: "),
            std::string::npos)
      << log;
  // Nothing was saved or written: only the entry put in by hand is there.
  EXPECT_EQ(listDir(dir->Path()), std::set<std::string>{"default.json"});
  fs::remove(dir->Path() / "default.json");

  // The client found again.
  lolClient = std::make_shared<lolclient::LoLClient>(
      lolclient::NewLoLClient(fake->Token(), std::string(constants::clientURL), fake->PortText()));
  // A number where a binding string is expected: the client answers, but its reply fails as OTHER
  // rather than as a refusal.
  ASSERT_TRUE(fake->SetInputSettings(R"({"GameEvents":{"evtCastSpell1":7}})").has_value());
  run("Ahri\n");
  direct = lolClient->GetKeyBindings(&failure);
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(failure, lolclient::RequestFailureKind_OTHER);
  // The answer carries the same reason the direct request gives.
  EXPECT_EQ(output, banner + "Key bindings could not be read from the League client (" +
                        direct.error().message + "). Nothing saved.\n");
  EXPECT_TRUE(listDir(dir->Path()).empty());
}

// Before any client has been found, the console answers every line at once; only a save
// and /apply need the client, and they say that it is not open.
TEST_F(UITest, WithNoClientFoundEveryLineIsAnsweredAtOnce) {
  std::ofstream(dir->Path() / "default.json", std::ios::binary) << storedSettings();
  // No client found: the source now gives nullptr.
  lolClient.reset();
  // Requests counted from zero, so the final check sees any this run makes.
  ASSERT_TRUE(fake->Reset().has_value());
  LoopEnd e =
      run("Ahri\n/apply default\n/list\n/show default\n\n/delete default\n/list\n/undo default\n");
  EXPECT_TRUE(e.inputEnded) << e.error.message;
  EXPECT_EQ(output.substr(0, banner.size()), banner);
  std::string answers = output.substr(banner.size());
  EXPECT_EQ(answers.find("The League client is not open. Nothing saved.\n"), 0u) << answers;
  EXPECT_NE(answers.find("The League client is not open. Nothing written.\n"), std::string::npos)
      << answers;
  EXPECT_NE(answers.find("Key bindings are saved for:\n"), std::string::npos) << answers;
  EXPECT_NE(answers.find("Empty input. Please try again\n"), std::string::npos) << answers;
  EXPECT_NE(answers.find("Key bindings for default deleted.\n"), std::string::npos) << answers;
  EXPECT_TRUE(
      answers.ends_with("No key bindings saved yet.\n"
                        "Key bindings for default put back as they were before the "
                        "last change.\n"))
      << answers;
  // Asked only for the save and /apply; the other commands never ask for the client.
  EXPECT_EQ(clientAsked, 2);
  EXPECT_TRUE(requestPaths().empty());
  // /delete left the history folder, and /undo brought default.json back.
  EXPECT_EQ(listDir(dir->Path()), (std::set<std::string>{"default.json", "history"}));
}

TEST_F(UITest, RefusedNameIsAnsweredWithTheStoresErrorAndTheLoopGoesOn) {
  // The store refuses "../Ahri"; Zed on the next line is still saved.
  LoopEnd e = run("../Ahri\nZed\n");
  auto kb = keybindings::ReadKeyBindings(storedSettings(), json::Extent_WHOLE);
  ASSERT_TRUE(kb.has_value());
  // The store's own refusal, to compare with the console's answer word for word.
  auto direct = settingsDB->PutKeyBindings("../Ahri", *kb);
  ASSERT_FALSE(direct.has_value());
  EXPECT_TRUE(e.inputEnded) << e.error.message;
  EXPECT_EQ(output, banner + direct.error().message + "\n" + unchecked);
  EXPECT_EQ(listDir(dir->Path()), std::set<std::string>{"zed.json"});
}

// A stream buffer that gives its text and then fails, as a console whose reading
// fails: the stream reports the failure as bad, not as its end.
class FailingBuffer : public std::stringbuf {
 public:
  using std::stringbuf::stringbuf;

 protected:
  // Throws once the text is used up. std::istream catches an exception from its buffer during
  // getline and sets badbit rather than eofbit, which Loop answers as a read failure.
  int_type underflow() override {
    int_type c = std::stringbuf::underflow();
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      throw std::ios_base::failure("device error");
    }
    return c;
  }
};

TEST_F(UITest, AReadErrorIsNotTheEndOfInput) {
  struct Case {
    std::string input;
    std::string output;
    std::set<std::string> files;
  };
  // Text without a line feed, and a complete line already answered, both end with a read failure
  // rather than the end of input, because the buffer throws where it would report end of file.
  const Case cases[] = {
      {"", banner, {}},
      {"Ahri", banner, {}},
      {"Ahri\n", banner + unchecked, {"ahri.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    for (const fs::directory_entry& entry : fs::directory_iterator(dir->Path())) {
      fs::remove(entry.path());
    }
    FailingBuffer buffer(c.input);
    std::istream in(&buffer);
    LoopEnd e = run(in);
    // A read failure never counts as the input having ended.
    EXPECT_FALSE(e.inputEnded);
    EXPECT_EQ(e.error.message, "unable to read standard input");
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(listDir(dir->Path()), c.files);
  }
}

// The same, with the champions of the real champion list at hand.
class UIWithChampionsTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    // A champion list fixture, turned into the map and set into the same ChampionData that the
    // loop reads for each line.
    auto list = datadragon::models::ReadChampionList(
        testutil::ReadFixture("static-data/champion-en_US-15.2.1.json"));
    ASSERT_TRUE(list.has_value()) << list.error().message;
    auto map = datadragon::models::BuildChampionMap(*list);
    ASSERT_TRUE(map.has_value()) << map.error().message;
    championData->Set(std::make_shared<const datadragon::models::ChampionMap>(std::move(*map)));
  }

  // remove_all, as history is a folder.
  void clearStore() {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir->Path())) {
      fs::remove_all(entry.path());
    }
  }

  // Writes the bytes as given, so an entry can be empty, broken or any text.
  void putEntry(const std::string& file, const std::string& text) {
    std::ofstream(dir->Path() / file, std::ios::binary) << text;
  }
};

// The answer to a save under a resolved champion name.
std::string savedFor(const std::string& name) {
  return "Key bindings saved for " + name +
         ". Please enter another champion name, or \"default\".\n";
}

TEST_F(UIWithChampionsTest, NamesSaveTheEntryThatChampionSelectReads) {
  struct Case {
    std::string input;
    std::string file;
    std::string answer;
  };
  // Each typed form and the entry it saves: kaisa, Kai Sa and KAI'SA all find Kai'Sa; nunu finds
  // Nunu & Willump; monkeyking finds Wukong as wukong does. A leading blank is ignored once
  // champion data is at hand, and "DeFault" is the default entry with its plain answer.
  const Case cases[] = {
      {"kaisa\n", "kai'sa.json", savedFor("Kai'Sa")},
      {"Kai Sa\r\n", "kai'sa.json", savedFor("Kai'Sa")},
      {"\"KAI'SA\"\n", "kai'sa.json", savedFor("Kai'Sa")},
      {"nunu\n", "nunu & willump.json", savedFor("Nunu & Willump")},
      {"monkeyking\n", "wukong.json", savedFor("Wukong")},
      {"wukong\n", "wukong.json", savedFor("Wukong")},
      {" Ahri\n", "ahri.json", savedFor("Ahri")},
      {"drmundo\n", "dr. mundo.json", savedFor("Dr. Mundo")},
      {"DeFault\n", "default.json", saved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    clearStore();
    LoopEnd e = run(c.input);
    EXPECT_TRUE(e.inputEnded) << e.error.message;
    EXPECT_EQ(output, banner + c.answer);
    EXPECT_EQ(listDir(dir->Path()), std::set<std::string>{c.file});
    EXPECT_EQ(testutil::ReadFile(dir->Path() / c.file), storedSettings());
  }
}

TEST_F(UIWithChampionsTest, UnknownNamesSaveNothingAndAskNothing) {
  struct Case {
    std::string input;
    std::string answer;
  };
  // Suggestions are at most three, closest first and by name within the same distance, so "ka"
  // lists three names that it starts. Control characters are shown escaped, and a 300-character
  // name is cut to 256 characters and "...".
  const Case cases[] = {
      {"ahrii\n", "No champion is called \"ahrii\". Did you mean Ahri?\n"},
      {"kasia\n", "No champion is called \"kasia\". Did you mean Kai'Sa or Karma?\n"},
      {"ka\n", "No champion is called \"ka\". Did you mean Kai'Sa, Kalista or Karma?\n"},
      {"xyzzyq\n", "No champion is called \"xyzzyq\". Nothing saved.\n"},
      {"\"\"\n", "No champion is called \"\". Nothing saved.\n"},
      {"\x1b[2J\x07\r\n", "No champion is called \"\\x1b[2J\\x07\". Did you mean Vi?\n"},
      {std::string(300, '!') + "\n",
       "No champion is called \"" + std::string(256, '!') + "...\". Nothing saved.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    LoopEnd e = run(c.input);
    EXPECT_TRUE(e.inputEnded) << e.error.message;
    EXPECT_EQ(output, banner + c.answer);
  }
  // An unknown name saves nothing and asks the fake client for nothing, in every case.
  EXPECT_TRUE(listDir(dir->Path()).empty());
  EXPECT_TRUE(requestPaths().empty());
}

TEST_F(UIWithChampionsTest, CommandsListShowApplyAndDeleteEntries) {
  // One run, in order: list an empty store; save Kai'Sa and default; list, show and apply; delete
  // with quotes that the loop strips; then delete, show and apply an entry that is gone; and list.
  LoopEnd e =
      run("/list\nkaisa\ndefault\n/list\n/show KAI SA\n/apply kaisa\n/delete \"Kai'Sa\"\n"
          "/delete kaisa\n/show kaisa\n/apply kaisa\n/list\n");
  EXPECT_TRUE(e.inputEnded) << e.error.message;
  auto kb = keybindings::ReadKeyBindings(storedSettings(), json::Extent_WHOLE);
  ASSERT_TRUE(kb.has_value());
  // The answer whenever Kai'Sa has no entry; it comes three times below.
  const std::string none = "No key bindings are saved for Kai'Sa.\n";
  EXPECT_EQ(output, banner + "No key bindings saved yet.\n" + savedFor("Kai'Sa") + saved +
                        "Key bindings are saved for:\n  default\n  kai'sa\n" +
                        "Key bindings saved for Kai'Sa:\n" + KeyBindingsTable(*kb) +
                        "Key bindings for Kai'Sa written into the client.\n" +
                        "Key bindings for Kai'Sa deleted.\n" + none + none + none +
                        "Key bindings are saved for:\n  default\n");
  // Only the one /apply reached the client, with the saved text.
  EXPECT_EQ(patches(), std::vector<std::string>{storedSettings()});
  // /delete left its history folder beside the default entry.
  EXPECT_EQ(listDir(dir->Path()), (std::set<std::string>{"default.json", "history"}));
}

TEST_F(UIWithChampionsTest, ListingShowsDefaultFirstAndOnlyEntries) {
  // Entries mixed with files that are not entries: the lock, temporary and text files and the
  // folder added next are all left out of the listing, and default comes first.
  for (const char* file : {"zed.json", "kai'sa.json", "default.json", "ahri.json",
                           "nunu & willump.json", ".lumo.lock", ".lumo-1-2.tmp", "notes.txt"}) {
    putEntry(file, "");
  }
  fs::create_directory(dir->Path() / "static-data");
  putEntry("static-data/champion-15.2.1.json", "{}");
  // A file name with control characters is listed with them escaped.
  putEntry("bad\x1b]0;x\x07.json", "");
  // The command word is matched in any letter case.
  LoopEnd e = run("/LIST\n");
  EXPECT_TRUE(e.inputEnded) << e.error.message;
  EXPECT_EQ(output, banner +
                        "Key bindings are saved for:\n  default\n  ahri\n"
                        "  bad\\x1b]0;x\\x07\n  kai'sa\n  nunu & willump\n  zed\n");
}

TEST_F(UIWithChampionsTest, HelpAndCommandsWithoutWhatTheyNeed) {
  // "/Help me" still shows help; "/" and "/list-all" are unknown commands; "/show", "/delete "
  // (its blank but no name), "/apply" and "/UNDO" get the reminder.
  LoopEnd e = run("/help\n/Help me\n/foo bar\n/\n/show\n/delete \n/apply\n/list-all\n/UNDO\n");
  EXPECT_TRUE(e.inputEnded) << e.error.message;
  const std::string help =
      "/help          shows these commands\n"
      "/list          lists the saved key bindings\n"
      "/show NAME     shows the key bindings saved for NAME as a table\n"
      "/apply NAME    writes the key bindings saved for NAME into the client now\n"
      "/delete NAME   deletes the key bindings saved for NAME\n"
      "/undo NAME     undoes the last change to the key bindings saved for NAME\n"
      "NAME           saves the client's current key bindings for NAME (or \"default\")\n";
  EXPECT_EQ(output, banner + help + help +
                        "Unknown command \"/foo\". Enter /help for the commands.\n"
                        "Unknown command \"/\". Enter /help for the commands.\n"
                        "Please add a champion name, or \"default\": /show NAME\n"
                        "Please add a champion name, or \"default\": /delete NAME\n"
                        "Please add a champion name, or \"default\": /apply NAME\n"
                        "Unknown command \"/list-all\". Enter /help for the commands.\n"
                        "Please add a champion name, or \"default\": /undo NAME\n");
  // No line here asks the fake or touches the store.
  EXPECT_TRUE(requestPaths().empty());
  EXPECT_TRUE(listDir(dir->Path()).empty());
}

TEST_F(UIWithChampionsTest, EntriesSavedUnderOtherNamesCanStillBeReached) {
  // Saved before names were checked: "kaisa" names no entry of a champion.
  std::string old = storedSettings();
  // kaisa.json belongs to no champion: Kai'Sa's file is kai'sa.json.
  putEntry("kaisa.json", old);
  // /show and /apply kaisa find the listed name as typed. /delete Kaisa is not byte for byte the
  // listed kaisa; it resolves to Kai'Sa, which has no entry, so the typed name is used. The next
  // /delete finds nothing for Kai'Sa, and /delete xyzzyq names no champion and gets no suggestion.
  LoopEnd e =
      run("/show kaisa\n/apply kaisa\n/delete Kaisa\n/delete kaisa\n/show ahrii\n"
          "/delete xyzzyq\n");
  EXPECT_TRUE(e.inputEnded) << e.error.message;
  auto kb = keybindings::ReadKeyBindings(old, json::Extent_WHOLE);
  ASSERT_TRUE(kb.has_value());
  EXPECT_EQ(output, banner + "Key bindings saved for kaisa:\n" + KeyBindingsTable(*kb) +
                        "Key bindings for kaisa written into the client.\n"
                        "Key bindings for Kaisa deleted.\n"
                        "No key bindings are saved for Kai'Sa.\n"
                        "No champion is called \"ahrii\". Did you mean Ahri?\n"
                        "No champion is called \"xyzzyq\".\n");
  // The one patch is the old entry's text.
  EXPECT_EQ(patches(), std::vector<std::string>{old});
  // Only the history of the deleted entry is left.
  EXPECT_EQ(listDir(dir->Path()), std::set<std::string>{"history"});
}

// A NAME that /list shows addresses that entry first: the pair left by an upgrade
// ("kaisa" typed before names were checked, "kai'sa" saved after a game) is never mixed
// up, and a listed entry that cannot be read is reported as such, not as missing.
TEST_F(UIWithChampionsTest, AListedNameAddressesThatEntryFirst) {
  std::string live = storedSettings();
  putEntry("kai'sa.json", live);
  // Both names exist: /delete kaisa must take the listed kaisa and leave kai'sa untouched.
  putEntry("kaisa.json", R"({"GameEvents":{"evtCastSpell1":"[z]"}})");
  LoopEnd e = run("/delete kaisa\n/list\n");
  EXPECT_TRUE(e.inputEnded) << e.error.message;
  EXPECT_EQ(output, banner +
                        "Key bindings for kaisa deleted.\n"
                        "Key bindings are saved for:\n  kai'sa\n");
  EXPECT_EQ(testutil::ReadFile(dir->Path() / "kai'sa.json"), live);

  // A listed entry that is not JSON: /show answers with some failure, never that nothing is saved.
  putEntry("kaisa.json", "not json");
  run("/show kaisa\n");
  EXPECT_EQ(output.find("No key bindings are saved"), std::string::npos) << output;
  EXPECT_GT(output.size(), banner.size()) << output;
}

// /undo NAME finds its entry as the other commands do, also an entry that was deleted,
// and steps it back and forward again.
TEST_F(UIWithChampionsTest, UndoStepsAnEntryBackAndForward) {
  // Two different settings texts: first goes into kai'sa.json, and second is what a save now reads
  // from the fake.
  const std::string first = storedSettings();
  ASSERT_TRUE(fake->SetInputSettings(R"({"GameEvents":{"evtCastSpell1":"[a]"}})").has_value());
  const std::string second = storedSettings();
  ASSERT_NE(first, second);
  putEntry("kai'sa.json", first);
  // kaisa.json stays untouched through every case, as the last check confirms.
  putEntry("kaisa.json", R"({"GameEvents":{"evtCastSpell1":"[z]"}})");
  auto back = [](const std::string& name) {
    return "Key bindings for " + name + " put back as they were before the last change.\n";
  };
  struct Case {
    std::string line;
    std::string answer;
    std::optional<std::string> entry;  // kai'sa.json afterwards
  };
  // Each line runs on the store the previous one left. Undo with no history has nothing to put
  // back. A save then an undo returns to first, and a second undo steps forward to second. After
  // /delete the file is gone, and an undo restores second under Kai'Sa. The next /undo kai'sa
  // matches the file /list now shows as kai'sa byte for byte, and steps back to the deleted state.
  const Case cases[] = {
      {"/undo kai sa\n", "There is no earlier version of Kai'Sa to put back.\n", first},
      {"Kai Sa\n", savedFor("Kai'Sa"), second},
      {"/undo KAI'SA\n", back("Kai'Sa"), first},
      {"/undo kai sa\n", back("Kai'Sa"), second},
      {"/delete KAI SA\n", "Key bindings for Kai'Sa deleted.\n", std::nullopt},
      {"/undo kai'sa\n", back("Kai'Sa"), second},
      {"/undo kai'sa\n", back("kai'sa"), std::nullopt},
      // The entry that /list shows under the name is the one addressed.
      {"/undo kaisa\n", "There is no earlier version of kaisa to put back.\n", std::nullopt},
      {"/undo ahri\n", "There is no earlier version of Ahri to put back.\n", std::nullopt},
      {"/undo ahrii\n", "No champion is called \"ahrii\". Did you mean Ahri?\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LoopEnd e = run(c.line);
    EXPECT_TRUE(e.inputEnded) << e.error.message;
    EXPECT_EQ(output, banner + c.answer);
    fs::path file = dir->Path() / "kai'sa.json";
    // kai'sa.json's text after each line, or nullopt when it is gone.
    EXPECT_EQ(fs::exists(file) ? std::optional(testutil::ReadFile(file)) : std::nullopt, c.entry);
  }
  EXPECT_EQ(testutil::ReadFile(dir->Path() / "kaisa.json"),
            R"({"GameEvents":{"evtCastSpell1":"[z]"}})");
}

// A NAME equal to a listed entry byte for byte addresses that entry before the one that
// matches it ignoring letter case (two files on a case-sensitive file system).
TEST_F(UIWithChampionsTest, TheNameAsListedComesBeforeTheOneThatIgnoresCase) {
  putEntry("ahri.json", R"({"GameEvents":{"evtCastSpell1":"[a]"}})");
  putEntry("Ahri.json", R"({"GameEvents":{"evtCastSpell1":"[b]"}})");
  // On a file system that ignores case the second write replaced the first, so only one file is
  // there.
  if (listDir(dir->Path()).size() != 2) {
    GTEST_SKIP() << "the file system ignores letter case";
  }
  // Listed in byte order, capital first; /delete Ahri takes Ahri.json and keeps its text as
  // history/Ahri.json.
  run("/list\n/delete Ahri\n");
  EXPECT_EQ(output, banner + "Key bindings are saved for:\n  Ahri\n  ahri\n" +
                        "Key bindings for Ahri deleted.\n");
  EXPECT_EQ(listDir(dir->Path()), (std::set<std::string>{"ahri.json", "history"}));
  EXPECT_EQ(testutil::ReadFile(dir->Path() / "history" / "Ahri.json"),
            R"({"GameEvents":{"evtCastSpell1":"[b]"}})");
  // Undo restores Ahri.json from its own history and leaves ahri.json as it was.
  run("/undo Ahri\n");
  EXPECT_EQ(output,
            banner + "Key bindings for Ahri put back as they were before the last change.\n");
  EXPECT_EQ(testutil::ReadFile(dir->Path() / "Ahri.json"),
            R"({"GameEvents":{"evtCastSpell1":"[b]"}})");
  EXPECT_EQ(testutil::ReadFile(dir->Path() / "ahri.json"),
            R"({"GameEvents":{"evtCastSpell1":"[a]"}})");
  // The lower-case name now takes ahri.json alone.
  run("/delete ahri\n");
  EXPECT_EQ(output, banner + "Key bindings for ahri deleted.\n");
  EXPECT_EQ(listDir(dir->Path()), (std::set<std::string>{"Ahri.json", "history"}));
}

// /list shows every entry; one that champion select could not read is marked.
TEST_F(UIWithChampionsTest, ListMarksTheEntriesThatCannotBeRead) {
  // Broken JSON, a folder and, where available, a named pipe are each listed with the mark;
  // readable entries are listed plainly, default first.
  putEntry("ahri.json", "{");
  putEntry("default.json", storedSettings());
  putEntry("lux.json", storedSettings());
  fs::create_directory(dir->Path() / "zed.json");
  std::string fifo;
#ifndef _WIN32
  // mkfifo is POSIX only; on Windows no line for kai'sa is expected.
  ASSERT_EQ(::mkfifo((dir->Path() / "kai'sa.json").c_str(), 0644), 0);
  fifo = "  kai'sa (cannot be read)\n";
#endif
  run("/list\n");
  EXPECT_EQ(output, banner + "Key bindings are saved for:\n  default\n  ahri (cannot be read)\n" +
                        fifo + "  lux\n  zed (cannot be read)\n");
}

// After an entry saved under a typed name is adopted, its kept text is the champion's:
// an undo under either name steps back the champion's entry, and the typed file does not
// come back.
TEST_F(UIWithChampionsTest, UndoFollowsAnAdoptedEntry) {
  const std::string first = R"({"GameEvents":{"evtCastSpell1":"[q]"}})";
  const std::string second = R"({"GameEvents":{"evtCastSpell1":"[w]"}})";
  putEntry("kaisa.json", second);
  fs::create_directory(dir->Path() / "history");
  // A typed entry with one earlier version kept, before adoption.
  putEntry("history/kaisa.json", first);
  std::ostringstream said;
  testing::internal::CaptureStderr();
  // Its messages go to said and its log to captured stderr; neither is checked here.
  champdata::AdoptTypedEntries(*settingsDB, *championData->Get(), said);
  testutil::CapturedStderr();
  // Undo under the typed name steps Kai'Sa's entry back to first, and kaisa.json does not come
  // back.
  run("/undo kaisa\n");
  EXPECT_EQ(output,
            banner + "Key bindings for Kai'Sa put back as they were before the last change.\n");
  EXPECT_EQ(testutil::ReadFile(dir->Path() / "kai'sa.json"), first);
  EXPECT_FALSE(fs::exists(dir->Path() / "kaisa.json"));
  // Undo under the champion's name steps forward again to second.
  run("/undo kai'sa\n");
  EXPECT_EQ(testutil::ReadFile(dir->Path() / "kai'sa.json"), second);
  EXPECT_EQ(listDir(dir->Path()), (std::set<std::string>{"kai'sa.json", "history"}));
}

TEST_F(UIWithChampionsTest, StoreFailuresAreAnsweredAndTheLoopGoesOn) {
  // A broken entry, an entry that is a folder, and a history version that is a folder.
  putEntry("ahri.json", "{");
  fs::create_directory(dir->Path() / "zed.json");
  fs::create_directories(dir->Path() / "history" / "zed.json");
  LoopEnd e = run("/show ahri\n/apply Ahri\n/delete zed\n/undo zed\n");
  EXPECT_TRUE(e.inputEnded) << e.error.message;
  // The store's own read error, which /show and /apply must both answer unchanged.
  auto read = settingsDB->GetKeyBindings("Ahri");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(output, banner + read.error().message + "\n" + read.error().message + "\n" +
                        "unable to delete champion settings data file: zed.json is a folder\n"
                        "The earlier version of \"zed\" cannot be read (read "
                        "history/zed.json: not a regular file). Nothing changed.\n");
  // Reading failed before any write, so the fake got no patch.
  EXPECT_TRUE(patches().empty());
}

TEST_F(UIWithChampionsTest, ApplyThatTheClientRefusesIsAnsweredAndTheLoopGoesOn) {
  putEntry("default.json", storedSettings());
  // The fake now answers a patch with status 500.
  ASSERT_TRUE(fake->SetPatchStatus("500 Internal Server Error").has_value());
  testing::internal::CaptureStderr();
  LoopEnd e = run("/apply default\n/list\n");
  std::string log = testutil::CapturedStderr();
  EXPECT_TRUE(e.inputEnded) << e.error.message;
  // The answer gives the status; the entry stays listed, as the failed write changed nothing in
  // the store.
  EXPECT_EQ(output, banner +
                        "Key bindings could not be written into the League client "
                        "(PatchKeyBindings response code is not 200: 500 Internal Server "
                        "Error).\n"
                        "Key bindings are saved for:\n  default\n");
  EXPECT_NE(log.find("console apply failed: PatchKeyBindings response code is not 200"),
            std::string::npos)
      << log;
}

TEST_F(UITest, WithoutChampionDataCommandsTakeTheTypedName) {
  // Without champion data each NAME is taken as typed: Kai'Sa finds no kai'sa file, ../kaisa is
  // refused by the store, and KAISA deletes kaisa.json.
  std::ofstream(dir->Path() / "kaisa.json", std::ios::binary) << storedSettings();
  LoopEnd e = run("/show Kai'Sa\n/delete ../kaisa\n/delete KAISA\n/list\n");
  EXPECT_TRUE(e.inputEnded) << e.error.message;
  // The refusal answered is the store's own message for the same name.
  auto refused = settingsDB->DeleteKeyBindings("../kaisa");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(output, banner + "No key bindings are saved for Kai'Sa.\n" + refused.error().message +
                        "\n" + "Key bindings for KAISA deleted.\n" +
                        "No key bindings saved yet.\n");
}

}  // namespace
}  // namespace lumo::ui
