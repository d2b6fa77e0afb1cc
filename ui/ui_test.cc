#include "ui/ui.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "constants/constants.h"
#include "json/json.h"
#include "keybindings/keybindings.h"
#include "lolclient/lolclient.h"
#include "opsys/opsys.h"
#include "settingsdb/settingsdb.h"
#include "testutil/fakeclient_suite.h"
#include "testutil/fixtures.h"
#include "testutil/testutil.h"

namespace lumo::ui {
namespace {

namespace fs = std::filesystem;

const std::string banner =
    "Lumo is running. Enter a champion name to save current keybindings for that champion. "
    "Enter \"default\" to save settings for all other champions.\n";
const std::string saved =
    "Key bindings saved. Please enter another champion name, or \"default\".\n";
const std::string emptyInput = "Empty input. Please try again\n";
const std::string settingsPath = "/lol-game-settings/v1/input-settings";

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
    if (HasFatalFailure()) {
      return;
    }
    oldCwd = fs::current_path();
    auto made = testutil::NewTempDir();
    ASSERT_TRUE(made.has_value()) << made.error().message;
    dir.emplace(std::move(*made));
    fs::current_path(dir->Path());
    settingsDB = std::make_shared<settingsdb::SettingsDB>(
        "LumoData", opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"));
    lolClient = std::make_shared<lolclient::LoLClient>(lolclient::NewLoLClient(
        fake->Token(), std::string(constants::clientURL), fake->PortText()));
  }

  void TearDown() override {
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
    LoopEnd end = NewUI(lolClient, settingsDB).Loop(in, out);
    output = out.str();
    return end;
  }

  // The text the store writes for the client's current settings.
  std::string storedSettings() {
    auto current = fake->InputSettings();
    EXPECT_TRUE(current.has_value());
    auto kb = keybindings::ReadKeyBindings(current ? *current : "", json::Extent_FIRST_VALUE);
    EXPECT_TRUE(kb.has_value()) << kb.error().message;
    auto text = keybindings::WriteKeyBindings(kb ? *kb : keybindings::KeyBindings{});
    EXPECT_TRUE(text.has_value());
    return text ? *text : "";
  }

  // The paths of the API requests since the last Reset.
  std::vector<std::string> requestPaths() {
    std::vector<std::string> paths;
    auto requests = fake->Requests();
    EXPECT_TRUE(requests.has_value()) << requests.error().message;
    if (requests) {
      for (const testutil::FakeRequest& r : *requests) {
        paths.push_back(r.Method + " " + r.Path);
      }
    }
    return paths;
  }

  fs::path oldCwd;
  std::optional<testutil::TempDir> dir;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB;
  std::shared_ptr<lolclient::LoLClient> lolClient;
  std::string output;
};

TEST_F(UITest, SavesTheClientsBindingsUnderTheName) {
  testing::internal::CaptureStderr();
  LoopEnd e = run("Ahri\n");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(e.inputEnded) << e.error.message;
  EXPECT_EQ(e.error.message, "end of standard input");
  EXPECT_EQ(output, banner + saved);
  ASSERT_GE(log.size(), 16u);
  EXPECT_EQ(log.substr(log.size() - 16), "UI loop started\n") << log;
  EXPECT_EQ(listDir(dir->Path()), std::set<std::string>{"ahri.json"});
  EXPECT_EQ(testutil::ReadFile(dir->Path() / "ahri.json"), storedSettings());
  EXPECT_EQ(requestPaths(), std::vector<std::string>{"GET " + settingsPath});
}

TEST_F(UITest, LinesThatNameOneEntry) {
  struct Case {
    std::string input;
    std::string file;
  };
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
    for (const fs::directory_entry& entry : fs::directory_iterator(dir->Path())) {
      fs::remove(entry.path());
    }
    LoopEnd e = run(c.input);
    EXPECT_TRUE(e.inputEnded) << e.error.message;
    EXPECT_EQ(e.error.message, "end of standard input");
    EXPECT_EQ(output, banner + saved);
    EXPECT_EQ(listDir(dir->Path()), std::set<std::string>{c.file});
    EXPECT_EQ(testutil::ReadFile(dir->Path() / c.file), storedSettings());
  }
}

TEST_F(UITest, EmptyLinesAskNothingOfTheClient) {
  LoopEnd e = run("\n\r\n\n");
  EXPECT_TRUE(e.inputEnded) << e.error.message;
  EXPECT_EQ(e.error.message, "end of standard input");
  EXPECT_EQ(output, banner + emptyInput + emptyInput + emptyInput);
  EXPECT_TRUE(listDir(dir->Path()).empty());
  EXPECT_TRUE(requestPaths().empty());
}

TEST_F(UITest, EveryLineIsAnsweredInTurn) {
  LoopEnd e = run("Ahri\n\nZed\r\n");
  EXPECT_TRUE(e.inputEnded) << e.error.message;
  EXPECT_EQ(e.error.message, "end of standard input");
  EXPECT_EQ(output, banner + saved + emptyInput + saved);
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
  const Case cases[] = {
      {"", banner, {}},
      {"Ahri", banner, {}},
      {"Ahri\r", banner, {}},
      {"Ahri\nZed", banner + saved, {"ahri.json"}},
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
  EXPECT_EQ(requestPaths(), std::vector<std::string>{"GET " + settingsPath});
}

TEST_F(UITest, UnreachableClientEndsTheLoopWithItsError) {
  ASSERT_TRUE(fake->StopServing().has_value());
  LoopEnd e = run("Ahri\nZed\n");
  auto direct = lolClient->GetKeyBindings();
  ASSERT_TRUE(fake->StartServing(fake->Token()).has_value());
  EXPECT_FALSE(e.inputEnded);
  EXPECT_EQ(e.error.message.rfind("Error performing GetKeyBindings request: ", 0), 0u)
      << e.error.message;
  ASSERT_FALSE(direct.has_value());
  // The connection error names how long the attempt took, which differs between two
  // attempts; the rest of the text is given back unchanged.
  const std::regex elapsed("after [0-9]+ ms");
  EXPECT_EQ(std::regex_replace(e.error.message, elapsed, "after # ms"),
            std::regex_replace(direct.error().message, elapsed, "after # ms"));
  EXPECT_EQ(output, banner);
  EXPECT_TRUE(listDir(dir->Path()).empty());
}

TEST_F(UITest, UnreadableSettingsEndTheLoopWithTheClientsError) {
  ASSERT_TRUE(fake->SetInputSettings(R"({"GameEvents":{"evtCastSpell1":7}})").has_value());
  LoopEnd e = run("Ahri\n");
  auto direct = lolClient->GetKeyBindings();
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(e.error, direct.error());
  EXPECT_EQ(output, banner);
  EXPECT_TRUE(listDir(dir->Path()).empty());
}

TEST_F(UITest, RefusedNameEndsTheLoopWithTheStoresError) {
  LoopEnd e = run("../Ahri\nZed\n");
  auto kb = keybindings::ReadKeyBindings(storedSettings(), json::Extent_WHOLE);
  ASSERT_TRUE(kb.has_value());
  auto direct = settingsDB->PutKeyBindings("../Ahri", *kb);
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(e.error, direct.error());
  EXPECT_FALSE(e.inputEnded);
  EXPECT_EQ(output, banner);
  EXPECT_TRUE(listDir(dir->Path()).empty());
}

// A stream buffer that gives its text and then fails, as a console whose reading
// fails: the stream reports the failure as bad, not as its end.
class FailingBuffer : public std::stringbuf {
 public:
  using std::stringbuf::stringbuf;

 protected:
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
  const Case cases[] = {
      {"", banner, {}},
      {"Ahri", banner, {}},
      {"Ahri\n", banner + saved, {"ahri.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    for (const fs::directory_entry& entry : fs::directory_iterator(dir->Path())) {
      fs::remove(entry.path());
    }
    FailingBuffer buffer(c.input);
    std::istream in(&buffer);
    LoopEnd e = run(in);
    EXPECT_FALSE(e.inputEnded);
    EXPECT_EQ(e.error.message, "unable to read standard input");
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(listDir(dir->Path()), c.files);
  }
}

}  // namespace
}  // namespace lumo::ui
