#include "background/background.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/printf.h>
#include <gtest/gtest.h>

#include "constants/constants.h"
#include "datadragon/models/championmap.h"
#include "datadragon/models/champions.h"
#include "keybindings/keybindings.h"
#include "lolclient/lolclient.h"
#include "opsys/opsys.h"
#include "settingsdb/settingsdb.h"
#include "testutil/capture.h"
#include "testutil/fakeclient_suite.h"
#include "testutil/fixtures.h"
#include "testutil/testutil.h"

namespace lumo::background {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using datadragon::models::Champion;

constexpr char token[] = "background-test-token";
constexpr auto waitLimit = 30s;  // how long a test waits for something that must happen

// The champion map of the real static data (15.2.1): "266" is Aatrox, "103" Ahri.
std::shared_ptr<const datadragon::models::ChampionMap> realChampionMap() {
  auto list = datadragon::models::ReadChampionList(
      testutil::ReadFixture("static-data/champion-en_US-15.2.1.json"));
  EXPECT_TRUE(list.has_value()) << list.error().message;
  auto champions =
      list ? datadragon::models::BuildChampionMap(*list) : datadragon::models::ChampionMap{};
  EXPECT_TRUE(champions.has_value()) << champions.error().message;
  return std::make_shared<const datadragon::models::ChampionMap>(
      champions ? std::move(*champions) : datadragon::models::ChampionMap{});
}

keybindings::KeyBindings bindingsFrom(const std::string& text) {
  auto keyBindings = keybindings::ReadKeyBindings(text, json::Extent_WHOLE);
  EXPECT_TRUE(keyBindings.has_value()) << keyBindings.error().message;
  return keyBindings ? *keyBindings : keybindings::KeyBindings{};
}

std::string textOf(const keybindings::KeyBindings& keyBindings) {
  return keybindings::WriteKeyBindings(keyBindings);
}

// A Spawn that keeps its threads, so a test can wait for every after-game save.
class Saves {
 public:
  ~Saves() { Join(); }

  Spawn Spawner() {
    return [this](std::function<void()> task) {
      std::lock_guard<std::mutex> lock(mutex);
      threads.emplace_back(std::move(task));
    };
  }

  // Joins every save started so far and returns how many there were.
  size_t Join() {
    std::lock_guard<std::mutex> lock(mutex);
    for (std::thread& t : threads) {
      if (t.joinable()) {
        t.join();
      }
    }
    return threads.size();
  }

 private:
  std::mutex mutex;
  std::vector<std::thread> threads;
};

// One fake client for the whole suite; each test starts from its defaults, in a fresh
// data directory that is the working directory while the test runs.
class BackgroundTest : public testutil::FakeClientSuite {
 protected:
  static void SetUpTestSuite() {
    champions = realChampionMap();
    StartFake(token);
  }

  static void TearDownTestSuite() {
    FakeClientSuite::TearDownTestSuite();
    champions.reset();
  }

  void SetUp() override {
    FakeClientSuite::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    auto dir = testutil::NewTempDir();
    ASSERT_TRUE(dir.has_value()) << dir.error().message;
    dataDir.emplace(std::move(*dir));
    oldDir = fs::current_path();
    fs::current_path(dataDir->Path());
    lolClient = std::make_shared<lolclient::LoLClient>(
        lolclient::NewLoLClient(token, constants::clientURL, fake->PortText()));
    settingsDB = std::make_shared<settingsdb::SettingsDB>(
        dataDir->Path().string(), opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"));
    // The client answers the locked champion only in champion select.
    ASSERT_TRUE(fake->SetPhase("ChampSelect").has_value());
  }

  void TearDown() override {
    fs::current_path(oldDir);
    dataDir.reset();
  }

  Background newBackground() { return NewBackground(lolClient, champions, settingsDB); }

  void store(const std::string& name, const keybindings::KeyBindings& keyBindings) {
    auto stored = settingsDB->PutKeyBindings(name, keyBindings);
    ASSERT_TRUE(stored.has_value()) << stored.error().message;
  }

  void setChampion(const std::string& number) {
    ASSERT_TRUE(fake->SetChampion(number).has_value());
  }

  const keybindings::KeyBindings own =
      bindingsFrom(testutil::ReadFixture("client/input-settings.json"));
  const keybindings::KeyBindings byDefault =
      bindingsFrom(R"({"GameEvents":{"evtCastSpell1":"[d]","evtCastSpell2":"[f]"}})");

  static inline std::shared_ptr<const datadragon::models::ChampionMap> champions;
  std::optional<testutil::TempDir> dataDir;
  fs::path oldDir;
  std::shared_ptr<lolclient::LoLClient> lolClient;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB;
};

// ChampSelect, turn by turn.

TEST_F(BackgroundTest, NothingLockedDoesNothing) {
  store("default", byDefault);
  Background background = newBackground();
  std::ostringstream out;
  ASSERT_TRUE(fake->ClearRequests().has_value());
  testing::internal::CaptureStderr();
  auto champion = background.ChampSelect(out);
  std::string log = testutil::CapturedStderr();
  ASSERT_TRUE(champion.has_value()) << champion.error().message;
  EXPECT_EQ(*champion, nullptr);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(log, "");
  EXPECT_TRUE(patches().empty());
}

TEST_F(BackgroundTest, OwnDefaultOrNoBindings) {
  struct Case {
    std::string name;
    bool ownEntry;
    bool defaultEntry;
    bool emptyOwnFile;
    std::optional<std::string> wantSent;  // the bindings written into the client
    std::string wantLine;
  };
  const Case cases[] = {
      {"own entry", true, true, false, textOf(own), "Successfully set keybindings for Aatrox\n"},
      {"own entry only", true, false, false, textOf(own),
       "Successfully set keybindings for Aatrox\n"},
      {"default only", false, true, false, textOf(byDefault),
       "Successfully set keybindings for Aatrox (default)\n"},
      {"empty own file counts as none", false, true, true, textOf(byDefault),
       "Successfully set keybindings for Aatrox (default)\n"},
      {"neither", false, false, false, std::nullopt,
       "No default key bindings found. Keybindings not adjusted.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("aatrox.json");
    fs::remove_all("default.json");
    if (c.ownEntry) {
      store("Aatrox", own);
    }
    if (c.defaultEntry) {
      store("default", byDefault);
    }
    if (c.emptyOwnFile) {
      std::ofstream("aatrox.json").flush();
    }
    setChampion("266");
    ASSERT_TRUE(fake->ClearRequests().has_value());
    Background background = newBackground();
    std::ostringstream out;
    // Every turn sends again; only the first prints.
    for (int turn = 0; turn < 3; turn++) {
      auto champion = background.ChampSelect(out);
      ASSERT_TRUE(champion.has_value()) << champion.error().message;
      ASSERT_NE(*champion, nullptr);
      EXPECT_EQ((*champion)->Name, "Aatrox");
      EXPECT_EQ((*champion)->Key, "266");
    }
    EXPECT_EQ(out.str(), c.wantLine);
    std::vector<std::string> sent = patches();
    if (c.wantSent) {
      EXPECT_EQ(sent, std::vector<std::string>(3, *c.wantSent));
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
}

TEST_F(BackgroundTest, EachChangeOfChampionPrintsAgain) {
  store("default", byDefault);
  Background background = newBackground();
  std::ostringstream out;
  for (const char* number : {"266", "266", "0", "266", "103", "103", "266"}) {
    SCOPED_TRACE(number);
    setChampion(number);
    auto champion = background.ChampSelect(out);
    ASSERT_TRUE(champion.has_value()) << champion.error().message;
  }
  EXPECT_EQ(out.str(),
            "Successfully set keybindings for Aatrox (default)\n"
            "Successfully set keybindings for Ahri (default)\n"
            "Successfully set keybindings for Aatrox (default)\n");
}

TEST_F(BackgroundTest, FailedSendIsLoggedAndTriedAgainNextTurn) {
  store("default", byDefault);
  setChampion("266");
  ASSERT_TRUE(fake->SetPatchStatus("500 Odd Reason").has_value());
  Background background = newBackground();
  std::ostringstream out;

  testing::internal::CaptureStderr();
  auto first = background.ChampSelect(out);
  std::string log = testutil::CapturedStderr();
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_NE(*first, nullptr);
  EXPECT_EQ((*first)->Name, "Aatrox");
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(log.ends_with(" unable to set keybindings to champion Aatrox\n")) << log;

  ASSERT_TRUE(fake->SetPatchStatus("200").has_value());
  auto second = background.ChampSelect(out);
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_EQ(out.str(), "Successfully set keybindings for Aatrox (default)\n");
}

TEST_F(BackgroundTest, NumberNotInTheStaticDataIsToldOncePerNumber) {
  store("default", byDefault);
  Background background = newBackground();
  std::ostringstream out;
  ASSERT_TRUE(fake->ClearRequests().has_value());
  for (const char* number : {"99999", "99999", "-7", "99999", "-7", "266", "99999"}) {
    SCOPED_TRACE(number);
    setChampion(number);
    auto champion = background.ChampSelect(out);
    ASSERT_TRUE(champion.has_value()) << champion.error().message;
    EXPECT_EQ(*champion == nullptr, std::string(number) != "266");
  }
  EXPECT_EQ(out.str(),
            "Champion 99999 is not in the static data. Keybindings not adjusted.\n"
            "Champion -7 is not in the static data. Keybindings not adjusted.\n"
            "Successfully set keybindings for Aatrox (default)\n");
  EXPECT_EQ(patches().size(), 1u);

  // A new run tells again.
  Background next = newBackground();
  std::ostringstream nextOut;
  auto champion = next.ChampSelect(nextOut);
  ASSERT_TRUE(champion.has_value()) << champion.error().message;
  EXPECT_EQ(nextOut.str(), "Champion 99999 is not in the static data. Keybindings not adjusted.\n");
}

TEST_F(BackgroundTest, FailuresAreReturnedUnchanged) {
  auto errorOf = [](const auto& result) -> std::optional<Error> {
    return result ? std::nullopt : std::optional<Error>(result.error());
  };
  struct Case {
    std::string name;
    std::function<void()> arrange;
    // The error that the failing request gives when made directly.
    std::function<std::optional<Error>()> direct;
  };
  const Case cases[] = {
      {"locked champion is not a number", [&] { setChampion(R"("Aatrox")"); },
       [&] { return errorOf(lolClient->GetLockedChampion()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("aatrox.json");
    fs::remove_all("default.json");
    c.arrange();
    ASSERT_TRUE(fake->ClearRequests().has_value());
    Background background = newBackground();
    std::ostringstream out;
    auto champion = background.ChampSelect(out);
    ASSERT_FALSE(champion.has_value());
    std::optional<Error> want = c.direct();
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(champion.error().message, want->message);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(patches().empty());
  }
}

// A stored entry that cannot be read is told once while its champion stays locked,
// and again after another champion or none was locked; nothing is sent for it, the
// default entry is not tried in its place, and the step goes on.
TEST_F(BackgroundTest, AnUnreadableEntryIsToldOncePerLock) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string entry;  // the entry that cannot be read, as told
    std::string file;
    bool ahriReadable;  // whether Ahri, with no entry of her own, gets the default one
  };
  const Case cases[] = {
      {"own entry cannot be parsed, even with a default",
       [&] {
         store("default", byDefault);
         std::ofstream("aatrox.json") << "{not json";
       },
       "Aatrox", "aatrox.json", true},
      {"own entry is a folder",
       [&] {
         store("default", byDefault);
         fs::create_directory("aatrox.json");
       },
       "Aatrox", "aatrox.json", true},
      {"own entry is too large",
       [&] {
         store("default", byDefault);
         std::ofstream("aatrox.json") << std::string(settingsdb::maxEntryBytes + 1, ' ');
       },
       "Aatrox", "aatrox.json", true},
#ifndef _WIN32
      {"own entry is a FIFO",
       [&] {
         store("default", byDefault);
         ASSERT_EQ(::mkfifo("aatrox.json", 0644), 0);
       },
       "Aatrox", "aatrox.json", true},
#endif
      {"default entry cannot be read", [&] { fs::create_directory("default.json"); }, "default",
       "default.json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("aatrox.json");
    fs::remove_all("default.json");
    c.arrange();
    auto direct = c.entry == "default" ? settingsDB->GetDefaultKeyBindings()
                                       : settingsDB->GetKeyBindings(c.entry);
    ASSERT_FALSE(direct.has_value());
    const std::string reason = direct.error().message;
    const std::string told = "The key bindings saved for " + c.entry + " cannot be read (" +
                             reason + "). Keybindings not adjusted.\n";
    std::string want;
    size_t logged = 0;
    ASSERT_TRUE(fake->ClearRequests().has_value());
    Background background = newBackground();
    std::ostringstream out;
    testing::internal::CaptureStderr();
    for (const char* number : {"266", "266", "266", "0", "266", "103", "266"}) {
      SCOPED_TRACE(number);
      setChampion(number);
      auto champion = background.ChampSelect(out);
      ASSERT_TRUE(champion.has_value()) << champion.error().message;
      EXPECT_EQ(*champion == nullptr, std::string(number) == "0");
    }
    std::string log = testutil::CapturedStderr();
    if (c.ahriReadable) {
      want = told + told + "Successfully set keybindings for Ahri (default)\n" + told;
      logged = 3;
      EXPECT_EQ(patches().size(), 1u);
    } else {
      want = told + told + told + told;
      logged = 4;
      EXPECT_TRUE(patches().empty());
    }
    EXPECT_EQ(out.str(), want);
    const std::string line =
        " unable to read the key bindings saved for Aatrox (" + c.file + "): " + reason + "\n";
    size_t lines = 0;
    for (size_t at = log.find(" unable to read the key bindings saved for ");
         at != std::string::npos;
         at = log.find(" unable to read the key bindings saved for ", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, logged) << log;
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
}

// Loop: one scripted game flow per case.

struct Step {
  std::string phase;
  std::string champion = "0";         // the locked champion's number, in champion select
  std::function<void()> during = {};  // run once the loop has acted on the step's phase
  int championStatus = 200;           // the status the champion answer comes with
  std::string gameMode = "";          // the session's "gameData"."queue"."gameMode"
};

constexpr char noLockLine[] =
    "Lumo saw no locked champion before this game. Keybindings not adjusted.\n";

// How many times `line` stands in `text`.
size_t countOf(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    ++n;
  }
  return n;
}

class LoopTest : public BackgroundTest {
 protected:
  static constexpr Pauses tiny = {2ms, 2ms, 2ms, 0ms, 2ms};

  // Serves each step until the loop has read it at least once, then ends the loop
  // with a session document it cannot read. Returns the loop's error.
  Error runSteps(Background& background, const std::vector<Step>& steps, std::ostream& out,
                 const Spawn& spawn, const Pauses& pauses = tiny) {
    std::optional<Error> result;
    std::thread loop;
    for (size_t i = 0; i < steps.size(); i++) {
      const Step& step = steps[i];
      // The champion changes only with a champion-select step, and before its phase,
      // so that no reading pairs a step's phase with another step's champion.
      if (step.phase == "ChampSelect") {
        EXPECT_TRUE(fake->SetChampion(step.champion, step.championStatus).has_value());
      }
      if (step.gameMode.empty()) {
        EXPECT_TRUE(fake->SetPhase(step.phase).has_value());
      } else {
        EXPECT_TRUE(fake->SetSession(
                            fmt::sprintf(R"({"phase":"%s","gameData":{"queue":{"gameMode":"%s"}}})",
                                         step.phase, step.gameMode))
                        .has_value());
      }
      EXPECT_TRUE(fake->ClearRequests().has_value());
      if (i == 0) {
        loop = std::thread([&] { result = background.Loop(out, pauses, spawn); });
      }
      waitForSessionReads(2);
      if (step.during) {
        step.during();
      }
    }
    EXPECT_TRUE(fake->SetSession(R"({"phase": 5})").has_value());
    loop.join();
    return result.value_or(Error{"the loop ended without an error"});
  }

  // Waits until the request log shows `n` session reads: the first of them carried the
  // state set before the log was cleared, and the loop has acted on it.
  void waitForSessionReads(size_t n) {
    auto deadline = std::chrono::steady_clock::now() + waitLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto requests = fake->Requests();
      ASSERT_TRUE(requests.has_value()) << requests.error().message;
      size_t reads = 0;
      for (const testutil::FakeRequest& r : *requests) {
        reads += r.Method == "GET" && r.Path == "/lol-gameflow/v1/session";
      }
      if (reads >= n) {
        return;
      }
      std::this_thread::sleep_for(1ms);
    }
    FAIL() << "the loop stopped reading the session";
  }

  // The text of the client's bindings as they stand now.
  std::string clientBindings() {
    auto document = fake->InputSettings();
    EXPECT_TRUE(document.has_value()) << document.error().message;
    if (!document) {
      return "";
    }
    auto keyBindings = keybindings::ReadKeyBindings(*document, json::Extent_FIRST_VALUE);
    EXPECT_TRUE(keyBindings.has_value()) << keyBindings.error().message;
    return keyBindings ? textOf(*keyBindings) : "";
  }

  // The error a direct session read gives for the document that ends the loop.
  Error sessionError() {
    auto session = lolClient->GetGameSession();
    EXPECT_FALSE(session.has_value());
    return session ? Error{} : session.error();
  }
};

TEST_F(LoopTest, AfterGameSaveFollowsTheStateTable) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> saved;  // champions saved after the game, in order
    size_t noLock = 0;               // games told to have begun with no champion locked
  };
  // The champion answer "No active delegate": the client's 404 outside champion select,
  // also just before it begins and once it has ended.
  auto none404 = [](std::string phase = "ChampSelect") {
    return Step{phase, testutil::ReadFixture("client/current-champion-none-404.json"), {}, 404};
  };
  const Case cases[] = {
      {"lobby, select without and with a lock, a game, lobby",
       {{"Lobby"},
        {"ChampSelect", "0"},
        {"ChampSelect", "266"},
        {"InProgress"},
        {"InProgress"},
        {"Lobby"}},
       {"Aatrox"}},
      {"an unknown phase between select and game",
       {{"ChampSelect", "266"}, {"WaitingForSomething"}, {"InProgress"}, {"Lobby"}},
       {},
       1},
      {"0 after a lock keeps the lock",
       {{"ChampSelect", "266"}, {"ChampSelect", "0"}, {"InProgress"}, {""}},
       {"Aatrox"}},
      {"404 at the start of champion select",
       {none404(), {"ChampSelect", "266"}, {"InProgress"}, {"Lobby"}},
       {"Aatrox"}},
      {"404 in the middle of champion select",
       {{"ChampSelect", "266"}, none404(), {"ChampSelect", "266"}, {"InProgress"}, {"Lobby"}},
       {"Aatrox"}},
      {"404 at the end of champion select keeps the lock",
       {{"ChampSelect", "266"}, none404(), {"GameStart"}, {"InProgress"}, {"Lobby"}},
       {"Aatrox"}},
      {"a swap replaces the lock, and none after it keeps the new one",
       {{"ChampSelect", "266"}, {"ChampSelect", "103"}, none404(), {"InProgress"}, {"Lobby"}},
       {"Ahri"}},
      {"a swap to a champion the static data lacks: no save, nothing more told",
       {{"ChampSelect", "266"}, {"ChampSelect", "99999"}, {"InProgress"}, {"Lobby"}},
       {}},
      {"a new champion select starts with none locked",
       {{"ChampSelect", "266"}, {"Lobby"}, {"ChampSelect", "0"}, {"InProgress"}, {"Lobby"}},
       {},
       1},
      {"a game before the select gets nothing",
       {{"InProgress"}, {"ChampSelect", "103"}, {"InProgress"}, {""}},
       {"Ahri"},
       1},
      {"a game without a select in this run", {{"InProgress"}, {"InProgress"}, {""}}, {}, 1},
      {"select straight after a game clears it",
       {{"ChampSelect", "266"}, {"InProgress"}, {"ChampSelect", "103"}, {"InProgress"}, {"Lobby"}},
       {"Ahri"}},
      {"game start and reconnect keep the road to the save",
       {{"ChampSelect", "266"},
        {"GameStart"},
        {"InProgress"},
        {"Reconnect"},
        {"InProgress"},
        {"EndOfGame"}},
       {"Aatrox"}},
      {"reconnect counts as a game in progress",
       {{"ChampSelect", "103"}, {"GameStart"}, {"Reconnect"}, {"Matchmaking"}},
       {"Ahri"}},
      {"game start alone is no game", {{"ChampSelect", "266"}, {"GameStart"}, {"Lobby"}}, {}},
      {"an unknown text other than game start clears the champion",
       {{"ChampSelect", "266"}, {"GameStarting"}, {"InProgress"}, {"Lobby"}},
       {},
       1},
      {"two games, two saves",
       {{"ChampSelect", "266"},
        {"InProgress"},
        {"Lobby"},
        {"ChampSelect", "103"},
        {"InProgress"},
        {"Lobby"}},
       {"Aatrox", "Ahri"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake->Reset().has_value());
    for (const char* file : {"aatrox.json", "ahri.json", "default.json"}) {
      fs::remove_all(file);
    }
    // Entries of their own, so that every game is saved.
    store("Aatrox", byDefault);
    store("Ahri", byDefault);
    Background background = newBackground();
    std::ostringstream out;
    Saves saves;
    Error error = runSteps(background, c.steps, out, saves.Spawner());
    EXPECT_EQ(error.message, sessionError().message);
    EXPECT_EQ(saves.Join(), c.saved.size());

    std::string text = out.str();
    std::string savedLines;
    for (const std::string& name : c.saved) {
      savedLines += "Saved keybindings for " + name + "\n";
      // The client's bindings as they stand after the game.
      std::string file = name == "Aatrox" ? "aatrox.json" : "ahri.json";
      EXPECT_EQ(testutil::ReadFile(file), clientBindings()) << file;
    }
    std::string printedSaves;
    for (size_t at = text.find("Saved keybindings for "); at != std::string::npos;
         at = text.find("Saved keybindings for ", at + 1)) {
      printedSaves += text.substr(at, text.find('\n', at) + 1 - at);
    }
    EXPECT_EQ(printedSaves, savedLines) << text;
    EXPECT_EQ(countOf(text, noLockLine), c.noLock) << text;
  }
}

TEST_F(LoopTest, PhaseLineEveryTurnAndOutcomeLinesOnce) {
  store("Aatrox", byDefault);
  Background background = newBackground();
  std::ostringstream out;
  Saves saves;
  testing::internal::CaptureStderr();
  Error error = runSteps(
      background, {{"Lobby"}, {"ChampSelect", "266"}, {"GameStart"}, {"InProgress"}, {"None"}}, out,
      saves.Spawner());
  saves.Join();
  std::string log = testutil::CapturedStderr();
  EXPECT_EQ(error.message, sessionError().message);

  EXPECT_NE(log.find(" Background loop started\n"), std::string::npos) << log;
  for (const char* phase : {"Lobby", "Champ select", "Unknown", "In progress"}) {
    EXPECT_NE(log.find(std::string(" Current phase: ") + phase + "\n"), std::string::npos)
        << phase << "\n"
        << log;
  }
  // Several turns of champion select, one outcome line; then the save.
  EXPECT_EQ(out.str(),
            "Successfully set keybindings for Aatrox\n"
            "Saved keybindings for Aatrox\n");
}

TEST_F(LoopTest, SaveFailuresAreLoggedWithTheirReasonAndTheLoopGoesOn) {
  struct Case {
    std::string name;
    std::function<void()> breakSave;      // done during the game
    std::string wantLog;                  // followed by the reason
    std::function<std::string()> reason;  // the failure's own text, asked for directly
  };
  const Case cases[] = {
      {"the store refuses the write", [] { fs::create_directory("aatrox.json"); },
       " failed to save after-game keybindings for Aatrox: ",
       [this] {
         auto stored = settingsDB->PutKeyBindings("Aatrox", own);
         return stored ? std::string("saved") : stored.error().message;
       }},
      {"the client's bindings cannot be read",
       [this] { ASSERT_TRUE(fake->SetInputSettings("{broken", 200).has_value()); },
       " failed to get after-game keybindings for Aatrox: ",
       [this] {
         auto got = lolClient->GetKeyBindings();
         return got ? std::string("read") : got.error().message;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake->Reset().has_value());
    fs::remove_all("aatrox.json");
    store("default", byDefault);
    Background background = newBackground();
    std::ostringstream out;
    Saves saves;
    testing::internal::CaptureStderr();
    Error error = runSteps(
        background,
        {{"ChampSelect", "266"}, {"InProgress", "0", c.breakSave}, {"Lobby"}, {"Lobby"}, {"Lobby"}},
        out, saves.Spawner());
    EXPECT_EQ(saves.Join(), 1u);
    std::string log = testutil::CapturedStderr();
    EXPECT_EQ(error.message, sessionError().message);
    const std::string reason = c.reason();
    EXPECT_NE(log.find(c.wantLog + reason + "\n"), std::string::npos) << log;
    // Told on standard output too, once for the game.
    EXPECT_EQ(out.str(),
              "Successfully set keybindings for Aatrox (default)\n"
              "Key bindings for Aatrox could not be saved after the game (" +
                  reason + ").\n");
    EXPECT_FALSE(fs::is_regular_file("aatrox.json"));
  }
}

TEST_F(LoopTest, AFailedChampionSelectStepEndsTheLoopWithItsError) {
  auto errorOf = [](const auto& result) -> std::optional<Error> {
    return result ? std::nullopt : std::optional<Error>(result.error());
  };
  struct Case {
    std::string name;
    std::function<void()> arrange;
    // The error that the failing request gives when made directly.
    std::function<std::optional<Error>()> direct;
  };
  const Case cases[] = {
      {"locked champion is not a number", [&] { setChampion(R"("Aatrox")"); },
       [&] { return errorOf(lolClient->GetLockedChampion()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("default.json");
    c.arrange();
    ASSERT_TRUE(fake->SetPhase("ChampSelect").has_value());
    ASSERT_TRUE(fake->ClearRequests().has_value());
    Background background = newBackground();
    std::ostringstream out;
    std::atomic<bool> ended = false;
    Error error;
    std::thread loop([&] {
      error = background.Loop(out, tiny);
      ended = true;
    });
    // A loop that went on past the failed step is ended with a session it cannot read,
    // whose error is not the one wanted.
    auto deadline = std::chrono::steady_clock::now() + waitLimit;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    if (!ended) {
      EXPECT_TRUE(fake->SetSession(R"({"phase": 5})").has_value());
    }
    loop.join();
    std::optional<Error> want = c.direct();
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(error.message, want->message);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(patches().empty());
  }
}

// An entry that cannot be read does not end the loop; a new champion select tells it
// again, and the game that follows saves the client's bindings in its place.
TEST_F(LoopTest, AnUnreadableEntryIsToldAgainInTheNextChampionSelect) {
  store("default", byDefault);
  std::ofstream("aatrox.json") << "{not json";
  auto direct = settingsDB->GetKeyBindings("Aatrox");
  ASSERT_FALSE(direct.has_value());
  const std::string told = "The key bindings saved for Aatrox cannot be read (" +
                           direct.error().message + "). Keybindings not adjusted.\n";
  Background background = newBackground();
  std::ostringstream out;
  Saves saves;
  Error error = runSteps(background,
                         {{"ChampSelect", "266"},
                          {"ChampSelect", "266"},
                          {"Lobby"},
                          {"ChampSelect", "266"},
                          {"InProgress"},
                          {"Lobby"}},
                         out, saves.Spawner());
  EXPECT_EQ(saves.Join(), 1u);
  EXPECT_EQ(error.message, sessionError().message);
  EXPECT_EQ(out.str(), told + told + "Saved keybindings for Aatrox\n");
  EXPECT_TRUE(patches().empty());
  EXPECT_EQ(testutil::ReadFile("aatrox.json"), clientBindings());
}

TEST_F(LoopTest, SaveOutlivesTheLoopAndItsRecords) {
  store("Aatrox", byDefault);
  std::ostringstream out;
  std::vector<std::function<void()>> held;
  {
    Background background = newBackground();
    // The save is held back until the loop has ended and every record of the run has
    // been given up.
    Spawn holdBack = [&](std::function<void()> task) { held.push_back(std::move(task)); };
    Error error =
        runSteps(background, {{"ChampSelect", "266"}, {"InProgress"}, {"Lobby"}}, out, holdBack);
    EXPECT_EQ(error.message, sessionError().message);
  }
  std::weak_ptr<lolclient::LoLClient> connection = lolClient;
  std::weak_ptr<settingsdb::SettingsDB> store = settingsDB;
  lolClient.reset();
  settingsDB.reset();
  EXPECT_FALSE(connection.expired());
  EXPECT_FALSE(store.expired());

  ASSERT_EQ(held.size(), 1u);
  std::thread(std::move(held.front())).join();
  held.clear();
  EXPECT_TRUE(connection.expired());
  EXPECT_TRUE(store.expired());
  EXPECT_EQ(out.str(),
            "Successfully set keybindings for Aatrox\n"
            "Saved keybindings for Aatrox\n");
  EXPECT_EQ(testutil::ReadFile("aatrox.json"), clientBindings());
}

// The tasks handed to the after-game thread run one after another, in order; a task
// handed over last tells when those before it have ended.
void waitForAfterGameThread() {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ended = done->get_future();
  AfterGameThread()([done] { done->set_value(); });
  ASSERT_EQ(ended.wait_for(waitLimit), std::future_status::ready);
}

TEST_F(LoopTest, WithoutASpawnTheSaveRunsOnTheAfterGameThread) {
  store("Aatrox", byDefault);
  Background background = newBackground();
  std::ostringstream out;
  Error error =
      runSteps(background, {{"ChampSelect", "266"}, {"InProgress"}, {"Lobby"}}, out, Spawn{});
  EXPECT_EQ(error.message, sessionError().message);
  waitForAfterGameThread();
  EXPECT_EQ(out.str(),
            "Successfully set keybindings for Aatrox\n"
            "Saved keybindings for Aatrox\n");
  EXPECT_EQ(testutil::ReadFile("aatrox.json"), clientBindings());

  // Tasks handed over from several threads at once each run once, in the order each
  // thread handed them over. What they record is theirs to keep, should one run late.
  constexpr int threads = 4;
  constexpr int tasksEach = 500;
  struct Ran {
    std::mutex mutex;
    std::vector<std::vector<int>> byThread = std::vector<std::vector<int>>(threads);
  };
  auto ran = std::make_shared<Ran>();
  std::vector<std::thread> handing;
  for (int t = 0; t < threads; ++t) {
    handing.emplace_back([ran, t] {
      for (int i = 0; i < tasksEach; ++i) {
        AfterGameThread()([ran, t, i] {
          std::lock_guard<std::mutex> lock(ran->mutex);
          ran->byThread[t].push_back(i);
        });
      }
    });
  }
  for (std::thread& h : handing) {
    h.join();
  }
  waitForAfterGameThread();
  std::vector<int> all(tasksEach);
  std::iota(all.begin(), all.end(), 0);
  std::lock_guard<std::mutex> lock(ran->mutex);
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(ran->byThread[t], all) << "thread " << t;
  }
}

// A clock of the test's own: the loop's pauses move it on at once, and each move shows
// the fake client as it stands at the new time, following a timeline of phases.
class Timeline {
 public:
  struct Span {
    std::chrono::milliseconds until;  // the span lasts from the previous one's end to here
    std::string phase;
    std::string champion = "0";
  };

  Timeline(testutil::FakeClient& fake, std::vector<Span> spans)
      : fake(fake), spans(std::move(spans)) {}

  // Shows the state at time 0; call before the loop starts.
  void Start() { show(); }

  // A Sleep for the loop: records the pause, moves the clock and shows the state then.
  // Past the last span, the session becomes one the loop cannot read, which ends it.
  Sleep Sleeper() {
    return [this](std::chrono::milliseconds d) {
      pauses.push_back(d);
      now += d;
      show();
    };
  }

  std::vector<std::chrono::milliseconds> pauses;

 private:
  void show() {
    for (const Span& span : spans) {
      if (now < span.until) {
        EXPECT_TRUE(fake.SetChampion(span.champion).has_value());
        EXPECT_TRUE(fake.SetPhase(span.phase).has_value());
        return;
      }
    }
    EXPECT_TRUE(fake.SetSession(R"({"phase": 5})").has_value());
  }

  testutil::FakeClient& fake;
  std::vector<Span> spans;
  std::chrono::milliseconds now{0};
};

// The pause after one reading of each phase text, by the text as the client sends it.
TEST_F(LoopTest, CadenceByPhaseText) {
  const Pauses distinct = {11ms, 12ms, 13ms, 0ms, 14ms};
  struct Case {
    std::string phase;
    std::chrono::milliseconds want;
  };
  const Case cases[] = {
      {"ChampSelect", 11ms},
      {"GameStart", 11ms},
      {"InProgress", 12ms},
      {"Reconnect", 12ms},
      {"Matchmaking", 14ms},
      {"ReadyCheck", 14ms},
      {"Lobby", 13ms},
      {"", 13ms},
      {"None", 13ms},
      {"EndOfGame", 13ms},
      {"WaitingForStats", 13ms},
      {"PreEndOfGame", 13ms},
      {"matchmaking", 13ms},
      {"Ready Check", 13ms},
      {"ReadyCheck ", 13ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.phase + "\"");
    Timeline timeline(*fake, {{1ms, c.phase}});
    timeline.Start();
    Background background = newBackground();
    std::ostringstream out;
    Saves saves;
    Error error = background.Loop(out, distinct, saves.Spawner(), timeline.Sleeper());
    EXPECT_EQ(error.message, sessionError().message);
    EXPECT_EQ(timeline.pauses, std::vector<std::chrono::milliseconds>{c.want});
  }
}

// A quick-mode round as the client plays it: a champion select of one second between
// the ready check and the game start, with the program's own pauses.
TEST_F(LoopTest, AOneSecondChampionSelectIsAppliedAndTheGameSaved) {
  store("Ahri", byDefault);
  Pauses pauses;  // the program's own
  pauses.afterGame = 0ms;
  Timeline timeline(*fake, {{5000ms, "Lobby"},
                            {12300ms, "Matchmaking"},
                            {20100ms, "ReadyCheck"},
                            {21100ms, "ChampSelect", "103"},
                            {21600ms, "GameStart"},
                            {60000ms, "InProgress"},
                            {75000ms, "EndOfGame"}});
  timeline.Start();
  Background background = newBackground();
  std::ostringstream out;
  Saves saves;
  ASSERT_TRUE(fake->ClearRequests().has_value());
  Error error = background.Loop(out, pauses, saves.Spawner(), timeline.Sleeper());
  EXPECT_EQ(saves.Join(), 1u);
  EXPECT_EQ(error.message, sessionError().message);
  EXPECT_EQ(out.str(),
            "Successfully set keybindings for Ahri\n"
            "Saved keybindings for Ahri\n");
  EXPECT_EQ(patches(), std::vector<std::string>{textOf(byDefault)});
  EXPECT_EQ(testutil::ReadFile("ahri.json"), clientBindings());
}

TEST_F(LoopTest, AGameWithNoLockedChampionIsToldOnce) {
  store("Aatrox", byDefault);
  Background background = newBackground();
  std::ostringstream out;
  Saves saves;
  Error error = runSteps(background,
                         {{"Lobby"},
                          {"Matchmaking"},
                          {"GameStart"},
                          {"InProgress"},
                          {"Reconnect"},
                          {"InProgress"},
                          {"EndOfGame"},
                          // A game without champions.
                          {"InProgress", "0", {}, 200, "TFT"},
                          {"Lobby"},
                          // A game after a lock.
                          {"ChampSelect", "266"},
                          {"GameStart"},
                          {"InProgress"},
                          {"Lobby"},
                          // The next game without one is told again.
                          {"ReadyCheck"},
                          {"InProgress"},
                          {"Lobby"}},
                         out, saves.Spawner());
  EXPECT_EQ(saves.Join(), 1u);
  EXPECT_EQ(error.message, sessionError().message);
  EXPECT_EQ(out.str(), std::string(noLockLine) +
                           "Successfully set keybindings for Aatrox\n"
                           "Saved keybindings for Aatrox\n" +
                           noLockLine);
}

// A champion without an entry of its own follows the default entry: a game that leaves
// the default's bindings as they were makes no entry for it.
TEST_F(LoopTest, AChampionOnTheDefaultKeepsIt) {
  auto changedKey = [this] {
    auto document = fake->InputSettings();
    ASSERT_TRUE(document.has_value()) << document.error().message;
    auto keyBindings = keybindings::ReadKeyBindings(*document, json::Extent_FIRST_VALUE);
    ASSERT_TRUE(keyBindings.has_value()) << keyBindings.error().message;
    keybindings::KeyBindings changed = *keyBindings;
    changed.GameEvents.Cast1 =
        bindingsFrom(R"({"GameEvents":{"evtCastSpell1":"[z]"}})").GameEvents.Cast1;
    ASSERT_NE(changed, *keyBindings);
    ASSERT_TRUE(fake->SetInputSettings(textOf(changed)).has_value());
  };
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::function<void()> duringGame;
    std::string want;  // on standard output
    bool ownEntry;     // whether Ahri has an entry afterwards, holding the client's bindings
  };
  const std::string unchanged =
      "Key bindings for Ahri unchanged in the game; it keeps the default ones.\n";
  const Case cases[] = {
      {"unchanged game", [&] { store("default", own); }, [] {},
       "Successfully set keybindings for Ahri (default)\n" + unchanged, false},
      {"a key changed in the game", [&] { store("default", own); }, changedKey,
       "Successfully set keybindings for Ahri (default)\nSaved keybindings for Ahri\n", true},
      {"the default changed during the game", [&] { store("default", own); },
       [&] { store("default", byDefault); },
       "Successfully set keybindings for Ahri (default)\nSaved keybindings for Ahri\n", true},
      {"an entry of its own is saved as before", [&] { store("Ahri", own); }, [] {},
       "Successfully set keybindings for Ahri\nSaved keybindings for Ahri\n", true},
      {"no default entry at all", [] {}, [] {},
       "No default key bindings found. Keybindings not adjusted.\n"
       "Saved keybindings for Ahri\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake->Reset().has_value());
    for (const char* file : {"ahri.json", "default.json", "history"}) {
      fs::remove_all(file);
    }
    c.arrange();
    fs::remove_all("history");
    Background background = newBackground();
    std::ostringstream out;
    Saves saves;
    Error error =
        runSteps(background, {{"ChampSelect", "103"}, {"InProgress", "0", c.duringGame}, {"Lobby"}},
                 out, saves.Spawner());
    EXPECT_EQ(saves.Join(), 1u);
    EXPECT_EQ(error.message, sessionError().message);
    EXPECT_EQ(out.str(), c.want);
    if (c.ownEntry) {
      EXPECT_EQ(testutil::ReadFile("ahri.json"), clientBindings());
    } else {
      EXPECT_FALSE(fs::exists("ahri.json"));
      EXPECT_TRUE(!fs::exists("history") || fs::is_empty("history"));
    }
  }
}

}  // namespace
}  // namespace lumo::background
