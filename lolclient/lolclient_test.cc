/*
 * Tests LoLClient against a fake League client that the suite starts once with a known token and
 * that logs every request it receives. Each test sets the fake's answers, status lines or faults,
 * runs requests through a LoLClient made by connect() or NewLoLClient, and then checks either the
 * returned values and error texts or the fake's request log. Several tests restart the fake with
 * another token and restart it with the suite token before they end, so the tests after them find
 * it serving as before. Expected reader errors are usually rebuilt by running the same reader on
 * the same body, so they stay in step with the readers.
 */
#include "lolclient/lolclient.h"

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "json/json.h"
#include "testutil/fakeclient_suite.h"
#include "testutil/fixtures.h"
#include "testutil/testutil.h"

namespace lumo::lolclient {
namespace {

// The base-URL pattern that callers pass to NewLoLClient. The paths below carry a leading "/"
// because they are compared with the paths the fake logs, not with the relative paths LoLClient
// appends to the base URL.
constexpr std::string_view pattern = "https://127.0.0.1:%s/";
constexpr std::string_view championPath = "/lol-champ-select/v1/current-champion";
constexpr std::string_view sessionPath = "/lol-gameflow/v1/session";
constexpr std::string_view settingsPath = "/lol-game-settings/v1/input-settings";

// The compact text of a record whose 28 slots are all unbound.
constexpr std::string_view unboundRecordText =
    R"({"GameEvents":{"evtCastSpell1":"","evtNormalCastSpell1":"","evtSelfCastSpell1":"",)"
    R"("evtSmartCastSpell1":"","evtSmartCastWithIndicatorSpell1":"",)"
    R"("evtSmartPlusSelfCastSpell1":"","evtSmartPlusSelfCastWithIndicatorSpell1":"",)"
    R"("evtCastSpell2":"","evtNormalCastSpell2":"","evtSelfCastSpell2":"",)"
    R"("evtSmartCastSpell2":"","evtSmartCastWithIndicatorSpell2":"",)"
    R"("evtSmartPlusSelfCastSpell2":"","evtSmartPlusSelfCastWithIndicatorSpell2":"",)"
    R"("evtCastSpell3":"","evtNormalCastSpell3":"","evtSelfCastSpell3":"",)"
    R"("evtSmartCastSpell3":"","evtSmartCastWithIndicatorSpell3":"",)"
    R"("evtSmartPlusSelfCastSpell3":"","evtSmartPlusSelfCastWithIndicatorSpell3":"",)"
    R"("evtCastSpell4":"","evtNormalCastSpell4":"","evtSelfCastSpell4":"",)"
    R"("evtSmartCastSpell4":"","evtSmartCastWithIndicatorSpell4":"",)"
    R"("evtSmartPlusSelfCastSpell4":"","evtSmartPlusSelfCastWithIndicatorSpell4":""}})";

// Limits the address space of this process for as long as it lives, so that taking in
// more memory than that fails as it does on a machine that has no more to give.
class AddressSpaceLimit {
 public:
  // The soft limit alone is lowered and the hard limit is kept. An unprivileged process cannot
  // raise the soft limit above the hard one, so a request larger than the hard limit makes
  // setrlimit fail and leaves ok false.
  explicit AddressSpaceLimit(rlim_t bytes) {
    // The current limits are read first so that the destructor can put them back once the limited
    // section ends.
    ok = getrlimit(RLIMIT_AS, &saved) == 0;
    rlimit limit = saved;
    limit.rlim_cur = bytes;
    ok = ok && setrlimit(RLIMIT_AS, &limit) == 0;
  }
  // Restores the saved limits, so that only the code inside the owning scope runs under the
  // lowered limit.
  ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved); }
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

  // False when either reading or setting the limit failed; callers must check it, because without
  // the limit an out-of-memory test proves nothing.
  bool ok = false;

 private:
  rlimit saved{};
};

// The address space this process uses now, from /proc/self/status; 0 when unknown.
size_t addressSpaceInUse() {
  // VmSize is the process's virtual address space, which is also what RLIMIT_AS counts, so the
  // limit can be set relative to it.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmSize:")) {
      // The field reads like "VmSize:   123456 kB": stoull skips the leading blanks and stops at "
      // kB", and the kilobytes are turned into bytes, 123456 * 1024 = 126418944.
      return std::stoull(line.substr(7)) * 1024;
    }
  }
  return 0;
}

// Runs each of the four requests and gives back its error text, or "ok".
std::vector<std::string> allFour(const LoLClient& client) {
  // The order is champion, session, bindings, patch. Tests compare the result with four expected
  // texts by position, and the request log is checked in this same order.
  std::vector<std::string> results;
  auto champion = client.GetLockedChampion();
  results.push_back(champion ? "ok" : champion.error().message);
  auto session = client.GetGameSession();
  results.push_back(session ? "ok" : session.error().message);
  auto bindings = client.GetKeyBindings();
  results.push_back(bindings ? "ok" : bindings.error().message);
  auto patched = client.PatchKeyBindings(keybindings::KeyBindings{});
  results.push_back(patched ? "ok" : patched.error().message);
  return results;
}

// The shared fake is started once for the whole suite, not for each test. A test that stops it or
// changes its token must start it again with the suite token.
class LoLClientTest : public testutil::FakeClientSuite {
 protected:
  // A token of the client's own shape and length.
  static constexpr std::string_view token = "Xq3-_vB9kLm2Np7Rt8sWzA";
  // The value expected after "Basic " in every Authorization header that carries the suite token;
  // it is checked in the request log and must never show in any error text.
  static constexpr std::string_view encoded = "cmlvdDpYcTMtX3ZCOWtMbTJOcDdSdDhzV3pB";

  // The fake accepts only requests whose credentials carry this token and marks each logged
  // request as authorized or not.
  static void SetUpTestSuite() { StartFake(std::string(token)); }

  LoLClient connect(std::string_view authToken = token,
                    fetch::Limits limits = defaultLimits) const {
    // The port is the fake's own port text, so every client made here reaches the running fake.
    return NewLoLClient(std::string(authToken), pattern, fake->PortText(), limits);
  }

  std::vector<testutil::FakeRequest> requests() const {
    auto log = fake->Requests();
    // A failure to fetch the log is reported without stopping the test, and the empty log returned
    // then makes the log checks that follow fail too.
    EXPECT_TRUE(log.has_value()) << log.error().message;
    return log ? *log : std::vector<testutil::FakeRequest>{};
  }
};

TEST_F(LoLClientTest, EachRequestSucceedsOnTheRealDocuments) {
  // The fake is given both a locked champion and the ChampSelect phase, which together make a
  // champion-select state that the champion request can answer from.
  ASSERT_TRUE(fake->SetChampion("157").has_value());
  ASSERT_TRUE(fake->SetPhase("ChampSelect").has_value());
  LoLClient client = connect();

  auto champion = client.GetLockedChampion();
  ASSERT_TRUE(champion.has_value()) << champion.error().message;
  EXPECT_EQ(*champion, 157);

  ASSERT_TRUE(
      fake->SetSession(testutil::ReadFixture("client/session-in-progress.json")).has_value());

  auto session = client.GetGameSession();
  ASSERT_TRUE(session.has_value()) << session.error().message;
  EXPECT_EQ(session->Phase, "InProgress");
  EXPECT_EQ(session->GetPhase(), game::Phase_IN_PROGRESS);
  // The session is compared with a direct read of the same fixture, so every field LoLClient
  // decodes must agree with game::ReadGame.
  auto wantSession = game::ReadGame(testutil::ReadFixture("client/session-in-progress.json"));
  ASSERT_TRUE(wantSession.has_value()) << wantSession.error().message;
  EXPECT_EQ(*session, *wantSession);

  auto bindings = client.GetKeyBindings();
  ASSERT_TRUE(bindings.has_value()) << bindings.error().message;
  auto wantBindings = keybindings::ReadKeyBindings(
      testutil::ReadFixture("client/input-settings.json"), json::Extent_FIRST_VALUE);
  ASSERT_TRUE(wantBindings.has_value()) << wantBindings.error().message;
  EXPECT_EQ(*bindings, *wantBindings);
  // Pins one real binding from the fixture, so that an equality of two empty records could not
  // pass this test.
  EXPECT_EQ(bindings->GameEvents.Cast1.MarshalJSON(), "\"[q]\"");

  // Writes back exactly what was read, so a full record read from the client must be accepted
  // again.
  auto patched = client.PatchKeyBindings(*bindings);
  EXPECT_TRUE(patched.has_value()) << patched.error().message;
}

TEST_F(LoLClientTest, RequestsHaveTheirMethodPathAndAuthorization) {
  LoLClient client = connect();
  ASSERT_TRUE(allFour(client) == std::vector<std::string>(4, "ok"));
  auto log = requests();
  ASSERT_EQ(log.size(), 4u);
  const std::pair<std::string_view, std::string_view> want[] = {
      {"GET", championPath}, {"GET", sessionPath}, {"GET", settingsPath}, {"PATCH", settingsPath}};
  // Each log entry lines up with allFour's order. No request carries Content-Type, Expect or
  // Transfer-Encoding, so the PATCH body is sent with a declared length rather than in chunks.
  for (size_t i = 0; i < log.size(); i++) {
    SCOPED_TRACE(log[i].Path);
    EXPECT_EQ(log[i].Method, want[i].first);
    EXPECT_EQ(log[i].Path, want[i].second);
    EXPECT_EQ(log[i].Version, "HTTP/1.1");
    EXPECT_EQ(log[i].Header("Authorization"), "Basic " + std::string(encoded));
    EXPECT_TRUE(log[i].Authorized);
    EXPECT_EQ(log[i].Header("Content-Type"), std::nullopt);
    EXPECT_EQ(log[i].Header("Expect"), std::nullopt);
    EXPECT_EQ(log[i].Header("Transfer-Encoding"), std::nullopt);
  }
  // Only the three GETs are checked here: they send no body, and either no Content-Length header
  // or "0".
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(log[i].Body, "");
    EXPECT_EQ(log[i].Header("Content-Length").value_or("0"), "0");
  }
}

TEST_F(LoLClientTest, PatchSendsTheCompactRecordWithItsLength) {
  LoLClient client = connect();
  auto patched = client.PatchKeyBindings(keybindings::KeyBindings{});
  ASSERT_TRUE(patched.has_value()) << patched.error().message;
  auto log = requests();
  ASSERT_EQ(log.size(), 1u);
  // An empty KeyBindings is written with all 28 slots present as empty strings, not as an empty
  // object.
  EXPECT_EQ(log[0].Body, unboundRecordText);
  EXPECT_EQ(log[0].Header("Content-Length"), std::to_string(unboundRecordText.size()));
  EXPECT_EQ(log[0].Header("Content-Type"), std::nullopt);

  // A record read from the client goes back as its compact text.
  auto bindings = keybindings::ReadKeyBindings(testutil::ReadFixture("client/input-settings.json"),
                                               json::Extent_FIRST_VALUE);
  ASSERT_TRUE(bindings.has_value()) << bindings.error().message;
  // The log is cleared so that the only entry left is the second PATCH.
  ASSERT_TRUE(fake->ClearRequests().has_value());
  ASSERT_TRUE(client.PatchKeyBindings(*bindings).has_value());
  log = requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Body, keybindings::WriteKeyBindings(*bindings));
}

TEST_F(LoLClientTest, PatchSucceedsOnlyOnStatus200) {
  struct Case {
    std::string_view statusLine;
    std::string_view body;
    std::string_view want;  // "ok" or the error text
  };
  // A bare status code is reported with its standard reason phrase, for example "204 No Content",
  // while a reason phrase that the fake sends is kept exactly as sent, double space included. For
  // status 200 the body never matters, even when it is not JSON.
  const Case cases[] = {
      {"200", "", "ok"},
      {"200", R"({"whatever": [1, 2]} and more)", "ok"},
      {"200 Fine By Me", "not json", "ok"},
      {"204", "", "PatchKeyBindings response code is not 200: 204 No Content"},
      {"201", "{}", "PatchKeyBindings response code is not 200: 201 Created"},
      {"500", "", "PatchKeyBindings response code is not 200: 500 Internal Server Error"},
      {"500 Odd  Reason", "", "PatchKeyBindings response code is not 200: 500 Odd  Reason"},
      {"404", "", "PatchKeyBindings response code is not 200: 404 Not Found"},
  };
  LoLClient client = connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statusLine);
    ASSERT_TRUE(fake->SetPatchStatus(c.statusLine).has_value());
    ASSERT_TRUE(fake->SetPatchBody(c.body).has_value());
    auto patched = client.PatchKeyBindings(keybindings::KeyBindings{});
    EXPECT_EQ(patched ? "ok" : patched.error().message, c.want);
  }
}

TEST_F(LoLClientTest, ChampionAnswers) {
  struct Case {
    std::string body;
    int status;
    std::optional<int64_t> want;  // nullopt: a reading failure
  };
  // Only the first JSON value is read, so "42 and then other text" gives 42. A 404 gives 0
  // whatever the body, and any other status has its body read, so 500 with "7" gives 7. The int64
  // bounds are accepted, 2^63 overflows and fails, and a quoted number or 1.5 fails as not an
  // integer.
  const Case cases[] = {
      {"157", 200, 157},
      {"0", 200, 0},
      {"null", 200, 0},
      {"42 and then other text", 200, 42},
      {"-9223372036854775808", 200, INT64_MIN},
      {"9223372036854775807", 200, INT64_MAX},
      {"7", 404, 0},
      {"7", 500, 7},
      {"\"Service error\"", 503, std::nullopt},
      {"", 200, std::nullopt},
      {"1.5", 200, std::nullopt},
      {"\"157\"", 200, std::nullopt},
      {"9223372036854775808", 200, std::nullopt},
      {testutil::ReadFixture("client/current-champion-none-404.json"), 404, 0},
      {"{\"errorCode\":\"RPC_ERROR\",\"httpStatus\":500,\"implementationDetails\":{},"
       "\"message\":\"Service error\"}",
       500, std::nullopt},
  };
  ASSERT_TRUE(fake->SetPhase("ChampSelect").has_value());
  LoLClient client = connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_TRUE(fake->SetChampion(c.body, c.status).has_value());
    auto champion = client.GetLockedChampion();
    if (c.want) {
      ASSERT_TRUE(champion.has_value()) << champion.error().message;
      EXPECT_EQ(*champion, *c.want);
      continue;
    }
    ASSERT_FALSE(champion.has_value());
    // The expected text is built from json::ReadInt64 run on the same body, so the test fixes only
    // the prefix and leaves the wording of the reader's error to the reader.
    auto reading = json::ReadInt64(c.body, json::Extent_FIRST_VALUE);
    ASSERT_FALSE(reading.has_value());
    EXPECT_EQ(champion.error().message,
              "Error champion number from GetCurrentChampion response: " + reading.error().message);
  }
}

TEST_F(LoLClientTest, SessionAnswers) {
  struct Case {
    std::string body;
    int status;
    std::optional<std::string_view> wantPhase;  // nullopt: a reading failure
  };
  // The status is never looked at: the same error document gives an empty phase under both 404 and
  // 200. Text after the first value is ignored, and "null" gives an empty session. Wrong types
  // fail, such as a numeric phase or a gameId of 1.5.
  const Case cases[] = {
      {testutil::ReadFixture("client/session-lobby.json"), 200, "Lobby"},
      // An error document under any status is a session without a phase.
      {testutil::ReadFixture("client/session-none-404.json"), 404, ""},
      {testutil::ReadFixture("client/session-none-404.json"), 200, ""},
      {R"({"phase":"ChampSelect"} trailing)", 200, "ChampSelect"},
      {"null", 200, ""},
      {"", 200, std::nullopt},
      {"<html>", 502, std::nullopt},
      {R"({"phase":5})", 200, std::nullopt},
      {R"({"gameData":{"gameId":1.5},"phase":"Lobby"})", 200, std::nullopt},
  };
  LoLClient client = connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    ASSERT_TRUE(fake->SetSession(c.body, c.status).has_value());
    auto session = client.GetGameSession();
    if (c.wantPhase) {
      ASSERT_TRUE(session.has_value()) << session.error().message;
      EXPECT_EQ(session->Phase, *c.wantPhase);
      continue;
    }
    ASSERT_FALSE(session.has_value());
    auto reading = game::ReadGame(c.body);
    ASSERT_FALSE(reading.has_value());
    EXPECT_EQ(session.error().message, "Error decoding Game object from GetGameSession response: " +
                                           reading.error().message);
  }
}

TEST_F(LoLClientTest, InputSettingsAnswers) {
  // The two expected records: one with every slot unbound, and one that differs from it only by
  // Cast1 bound to "[z]".
  keybindings::KeyBindings unbound;
  keybindings::KeyBindings cast1Z;
  ASSERT_TRUE(cast1Z.GameEvents.Cast1.UnmarshalJSON("\"[z]\"").has_value());
  const std::string noBindings =
      "Error decoding KeyBindings object from GetGameSettings response: the client's answer "
      "holds no key bindings";
  struct Case {
    std::string_view body;
    int status;
    std::optional<keybindings::KeyBindings> want;  // nullopt: a failure
    // An empty text means the expected error is rebuilt from ReadKeyBindings on the same body, as
    // the end of the loop does.
    std::string wantError;                         // empty: the reader's own failure
  };
  // The first cases show that events the reader does not know are skipped, that the "GameEvents"
  // key matches in lowercase too, that trailing text is ignored, and that any 2xx status, 201 or
  // 299 alike, counts as a real answer.
  const Case cases[] = {
      {R"({"GameEvents":{"evtCastSpell1":"[z]","evtOther":5}} and more)", 200, cast1Z, ""},
      {R"({"gameevents":{"evtCastSpell1":"[z]"}})", 200, cast1Z, ""},
      {R"({"GameEvents":{}})", 200, unbound, ""},
      {R"({"GameEvents":{"evtCastSpell1":"[z]"}})", 201, cast1Z, ""},
      {R"({"GameEvents":{"evtCastSpell1":"[z]"}})", 299, cast1Z, ""},
      // Only a real answer holds bindings.
      {R"({"HUDEvents":{}})", 200, std::nullopt, noBindings},
      {R"({"GameEvents":null})", 200, std::nullopt, noBindings},
      {"null", 200, std::nullopt, noBindings},
      {R"({"GameEvents":{"evtCastSpell1":"[z]"}})", 503, std::nullopt,
       "Error performing GetKeyBindings request: status 503 Service Unavailable"},
      {R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"x"})", 404, std::nullopt,
       "Error performing GetKeyBindings request: status 404 Not Found"},
      {"", 302, std::nullopt, "Error performing GetKeyBindings request: status 302 Found"},
      {"", 200, std::nullopt, ""},
      {"[]", 200, std::nullopt, ""},
      {R"({"GameEvents":{"evtCastSpell1":null}})", 200, std::nullopt, ""},
      {R"({"GameEvents":{"evtCastSpell1":7}})", 200, std::nullopt, ""},
  };
  LoLClient client = connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << " " << c.body);
    ASSERT_TRUE(fake->SetInputSettings(c.body, c.status).has_value());
    auto bindings = client.GetKeyBindings();
    if (c.want) {
      ASSERT_TRUE(bindings.has_value()) << bindings.error().message;
      EXPECT_EQ(*bindings, *c.want);
      continue;
    }
    ASSERT_FALSE(bindings.has_value());
    if (!c.wantError.empty()) {
      EXPECT_EQ(bindings.error().message, c.wantError);
      continue;
    }
    auto reading = keybindings::ReadKeyBindings(c.body, json::Extent_FIRST_VALUE);
    ASSERT_FALSE(reading.has_value());
    EXPECT_EQ(bindings.error().message,
              "Error decoding KeyBindings object from GetGameSettings response: " +
                  reading.error().message);
  }
  // Fixes the exact reader text for a null slot, which the loop above only compares with the
  // reader's own output.
  ASSERT_TRUE(fake->SetInputSettings(R"({"GameEvents":{"evtCastSpell1":null}})").has_value());
  auto nullSlot = client.GetKeyBindings();
  ASSERT_FALSE(nullSlot.has_value());
  EXPECT_EQ(nullSlot.error().message,
            "Error decoding KeyBindings object from GetGameSettings response: "
            "Binding not in expected format: null");
}

TEST_F(LoLClientTest, BadTokenIsAnswered401) {
  // The fake answers 401 to a wrong token. The session request still succeeds with an empty phase,
  // because its status is ignored, while the champion request fails on reading the body and the
  // two settings requests fail on the status.
  LoLClient client = connect("not-the-token");
  auto session = client.GetGameSession();
  ASSERT_TRUE(session.has_value()) << session.error().message;
  EXPECT_EQ(session->Phase, "");
  auto champion = client.GetLockedChampion();
  ASSERT_FALSE(champion.has_value());
  EXPECT_TRUE(champion.error().message.starts_with(
      "Error champion number from GetCurrentChampion response: "))
      << champion.error().message;
  // The settings read takes no bindings from an error answer.
  auto bindings = client.GetKeyBindings();
  ASSERT_FALSE(bindings.has_value());
  EXPECT_EQ(bindings.error().message,
            "Error performing GetKeyBindings request: status 401 Unauthorized");
  auto patched = client.PatchKeyBindings(keybindings::KeyBindings{});
  ASSERT_FALSE(patched.has_value());
  EXPECT_EQ(patched.error().message, "PatchKeyBindings response code is not 200: 401 Unauthorized");
  // Each request was logged and refused, so the wrong token did reach the fake as the credential.
  for (const testutil::FakeRequest& r : requests()) {
    EXPECT_FALSE(r.Authorized) << r.Path;
  }
}

TEST_F(LoLClientTest, PortTextThatMakesNoValidURLFailsAtCreating) {
  // The cases are letters, an empty port, 0, ports above 65535, a sign, an inner space, text that
  // would add a path, user info, query or fragment to the URL, and full-width digits. All of them
  // must fail before anything is sent.
  const std::string_view ports[] = {
      "abc",           "",     "0",    "65536", "99999", "-1", "+80", "12 34", "80/other",
      "1@example.com", "80?q", "80#f", "８０",
  };
  for (std::string_view port : ports) {
    SCOPED_TRACE(port);
    LoLClient client = NewLoLClient(std::string(token), pattern, port);
    std::vector<std::string> results = allFour(client);
    const std::string_view names[] = {"GetCurrentChampion", "GetGameSession", "GetKeyBindings",
                                      "PatchKeyBindings"};
    for (size_t i = 0; i < 4; i++) {
      EXPECT_TRUE(results[i].starts_with(fmt::sprintf("Error creating %s request: ", names[i])))
          << results[i];
    }
  }
  LoLClient client = NewLoLClient(std::string(token), pattern, "abc");
  auto champion = client.GetLockedChampion();
  ASSERT_FALSE(champion.has_value());
  EXPECT_EQ(champion.error().message,
            "Error creating GetCurrentChampion request: parse "
            "\"https://127.0.0.1:abc/lol-champ-select/v1/current-champion\": "
            "Port number was not a decimal number between 0 and 65535");
  // None of the requests above reached the fake, because each one failed while it was being built.
  EXPECT_TRUE(requests().empty());
}

TEST_F(LoLClientTest, DigitsWithLeadingZerosAreAValidPort) {
  // With "00" before it, a port such as 12345 becomes "0012345", which is seven characters yet
  // still names the same port and must reach the fake.
  LoLClient client = NewLoLClient(std::string(token), pattern, "00" + fake->PortText());
  EXPECT_EQ(allFour(client), std::vector<std::string>(4, "ok"));
}

TEST_F(LoLClientTest, ClosedClientFailsAtPerforming) {
  // A port from testutil::FreePort, on which the test expects nothing to listen, so that each
  // request fails while it is being sent.
  auto port = testutil::FreePort();
  ASSERT_TRUE(port.has_value()) << port.error().message;
  LoLClient client = NewLoLClient(std::string(token), pattern, std::to_string(*port));
  std::vector<std::string> results = allFour(client);
  const std::string_view names[] = {"GetCurrentChampion", "GetGameSession", "GetKeyBindings",
                                    "PatchKeyBindings"};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_TRUE(results[i].starts_with(fmt::sprintf("Error performing %s request: ", names[i])))
        << results[i];
  }
}

TEST_F(LoLClientTest, AnswerlessConnectionFailsAtPerforming) {
  LoLClient client = connect();
  ASSERT_TRUE(client.GetLockedChampion().has_value());  // a kept-alive connection
  // Set after a connection is already kept alive, so the failures cover both the reused connection
  // and the new ones.
  ASSERT_TRUE(fake->SetFault("close").has_value());
  std::vector<std::string> results = allFour(client);
  const std::string_view names[] = {"GetCurrentChampion", "GetGameSession", "GetKeyBindings",
                                    "PatchKeyBindings"};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_TRUE(results[i].starts_with(fmt::sprintf("Error performing %s request: ", names[i])))
        << results[i];
  }
  // Nothing is left behind: once the client answers again, so do the requests.
  ASSERT_TRUE(fake->SetFault("none").has_value());
  // The same LoLClient succeeds once the fault is cleared, so a broken connection is not kept for
  // the next request.
  EXPECT_EQ(allFour(client), std::vector<std::string>(4, "ok"));
}

TEST_F(LoLClientTest, ClientThatQuitsAndComesBackOnANewPort) {
  LoLClient client = connect();
  ASSERT_TRUE(client.GetGameSession().has_value());
  ASSERT_TRUE(fake->StopServing().has_value());
  auto gone = client.GetGameSession();
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().message.starts_with("Error performing GetGameSession request: "))
      << gone.error().message;
  // The fake may serve on another port, so a fresh client is made from its current port text, as a
  // caller that finds the client again would do.
  ASSERT_TRUE(fake->StartServing(std::string(token)).has_value());
  LoLClient fresh = connect();
  auto back = fresh.GetGameSession();
  EXPECT_TRUE(back.has_value()) << back.error().message;
}

TEST_F(LoLClientTest, RequestsInARowShareOneConnection) {
  LoLClient client = connect();
  for (int i = 0; i < 5; i++) {
    ASSERT_EQ(allFour(client), std::vector<std::string>(4, "ok"));
  }
  std::set<int64_t> connections;
  for (const testutil::FakeRequest& r : requests()) {
    connections.insert(r.Connection);
  }
  // Twenty requests made one after another all came over a single kept-alive connection.
  EXPECT_EQ(connections.size(), 1u);
}

TEST_F(LoLClientTest, OneConnectionServesSeveralThreadsAtOnce) {
  ASSERT_TRUE(fake->SetChampion("145").has_value());
  ASSERT_TRUE(fake->SetPhase("ChampSelect").has_value());
  auto shared = std::make_shared<LoLClient>(connect());
  constexpr int threads = 8;
  constexpr int rounds = 10;
  std::vector<std::vector<std::string>> failures(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < rounds; i++) {
        auto champion = shared->GetLockedChampion();
        if (!champion || *champion != 145) {
          failures[t].push_back(champion ? "wrong champion" : champion.error().message);
        }
        for (const std::string& result : allFour(*shared)) {
          if (result != "ok") {
            failures[t].push_back(result);
          }
        }
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  for (int t = 0; t < threads; t++) {
    EXPECT_TRUE(failures[t].empty()) << failures[t].front();
  }
  auto log = requests();
  // Each round makes five requests, one champion request plus the four in allFour, so 8 threads *
  // 10 rounds * 5 = 400 logged requests.
  EXPECT_EQ(log.size(), static_cast<size_t>(threads * rounds * 5));
  std::set<int64_t> connections;
  for (const testutil::FakeRequest& r : log) {
    connections.insert(r.Connection);
  }
  // At most eight requests are in flight at once, so reused connections keep the count at or below
  // the number of threads.
  EXPECT_LE(connections.size(), static_cast<size_t>(threads));
}

TEST_F(LoLClientTest, ProxySettingsOfTheEnvironmentAreIgnored) {
  const char* proxies[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  // An inherited exemption would let the requests past the proxy by itself.
  const char* exemptions[] = {"no_proxy", "NO_PROXY"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  for (const char* name :
       {proxies[0], proxies[1], proxies[2], proxies[3], exemptions[0], exemptions[1]}) {
    const char* value = getenv(name);
    saved.emplace_back(name, value == nullptr ? std::nullopt : std::optional<std::string>(value));
  }
  for (const char* name : proxies) {
    // A proxy address on port 9 that would break every request if it were used.
    setenv(name, "http://127.0.0.1:9", 1);
  }
  for (const char* name : exemptions) {
    unsetenv(name);
  }
  LoLClient client = connect();
  std::vector<std::string> results = allFour(client);
  // The environment is restored before any check runs, so later tests see it exactly as it was,
  // whatever the results.
  for (const auto& [name, value] : saved) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  EXPECT_EQ(results, std::vector<std::string>(4, "ok"));
}

TEST_F(LoLClientTest, TheTokenAppearsInNoErrorText) {
  const std::string tokenText(token);
  std::vector<std::string> errors;
  auto collect = [&](const LoLClient& client) {
    for (const std::string& result : allFour(client)) {
      if (result != "ok") {
        errors.push_back(result);
      }
    }
  };
  // Answers that quote the token and its encoded form back.
  std::string echo = fmt::sprintf("{\"token\": \"%s\", \"auth\": \"Basic %s\"", token, encoded);
  ASSERT_TRUE(fake->SetChampion(echo).has_value());
  ASSERT_TRUE(fake->SetSession(echo).has_value());
  ASSERT_TRUE(fake->SetInputSettings(echo).has_value());
  ASSERT_TRUE(fake->SetPatchStatus(fmt::sprintf("500 %s %s", token, encoded)).has_value());
  collect(connect());
  ASSERT_TRUE(fake->SetFault("close").has_value());
  collect(connect());
  collect(NewLoLClient(tokenText, pattern, "abc"));
  auto port = testutil::FreePort();
  ASSERT_TRUE(port.has_value()) << port.error().message;
  collect(NewLoLClient(tokenText, pattern, std::to_string(*port)));

  // Four clients, each with four failing requests, give 4 * 4 = 16 texts: the echoing answers, the
  // closed connections, the invalid port and the port with no listener.
  EXPECT_EQ(errors.size(), 16u);
  for (const std::string& error : errors) {
    EXPECT_EQ(error.find(tokenText), std::string::npos) << error;
    EXPECT_EQ(error.find(encoded), std::string::npos) << error;
  }
}

// Tokens of every length modulo three, so that every padding of the encoded form occurs,
// down to the shortest that is scrubbed.
TEST_F(LoLClientTest, TheEncodedCredentialsOfEveryTokenAreScrubbed) {
  struct Case {
    std::string token;
    std::string encoded;  // "riot:<token>" in base64
  };
  // With the user name and colon, "riot:" plus the token is 13, 14 and 15 bytes long for these
  // tokens, so the base64 ends with "==", "=" and no padding; the 22-character token gives 27
  // bytes and no padding. The 8-character token is the shortest that is scrubbed.
  const Case cases[] = {{"Tok3n_ab", "cmlvdDpUb2szbl9hYg=="},
                        {"Tok3n_abc", "cmlvdDpUb2szbl9hYmM="},
                        {"Tok3n_abcd", "cmlvdDpUb2szbl9hYmNk"},
                        {std::string(token), std::string(encoded)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    // The client is restarted with the case's token, so that the PATCH is accepted and
    // its status line, the one answer text that reaches an error whole, echoes the header.
    ASSERT_TRUE(fake->StopServing().has_value());
    ASSERT_TRUE(fake->StartServing(c.token).has_value());
    ASSERT_TRUE(
        fake->SetPatchStatus(fmt::sprintf("500 Basic %s and %s", c.encoded, c.token)).has_value());
    auto patched = connect(c.token).PatchKeyBindings(keybindings::KeyBindings{});
    EXPECT_FALSE(patched.has_value());
    EXPECT_EQ(patched ? "" : patched.error().message,
              "PatchKeyBindings response code is not 200: 500 Basic [redacted] and [redacted]");
  }
  // The fake is started again with the suite token, since the loop left it running with the last
  // case's token.
  ASSERT_TRUE(fake->StopServing().has_value());
  ASSERT_TRUE(fake->StartServing(std::string(token)).has_value());
}

// A token too short to be a real one is not scrubbed: its letters occur in ordinary
// words, which must stay whole.
TEST_F(LoLClientTest, ShortTokenLeavesErrorTextsWhole) {
  // "on" occurs inside "Connection", so scrubbing so short a token would change the status text;
  // the expected text must stay whole.
  const std::string shortToken = "on";
  ASSERT_TRUE(fake->StopServing().has_value());
  ASSERT_TRUE(fake->StartServing(shortToken).has_value());
  ASSERT_TRUE(fake->SetPatchStatus("500 Connection gone").has_value());
  auto patched = connect(shortToken).PatchKeyBindings(keybindings::KeyBindings{});
  EXPECT_FALSE(patched.has_value());
  EXPECT_EQ(patched ? "" : patched.error().message,
            "PatchKeyBindings response code is not 200: 500 Connection gone");
  ASSERT_TRUE(fake->StopServing().has_value());
  ASSERT_TRUE(fake->StartServing(std::string(token)).has_value());
}

// Answers that never end, never come, or never begin: each request fails with the text
// of its limit, and the same connection serves again once the client behaves.
TEST_F(LoLClientTest, HostileClientsFailEachRequestWithinItsLimits) {
  using std::chrono::milliseconds;
  auto perform = [](std::string_view request, std::string_view what) {
    return fmt::sprintf("Error performing %s request: %s", request, what);
  };
  auto eachGet = [&](std::string_view what, std::string_view patch) {
    return std::vector<std::string>{perform("GetCurrentChampion", what),
                                    perform("GetGameSession", what),
                                    perform("GetKeyBindings", what), std::string(patch)};
  };
  struct Case {
    std::string_view fault;
    milliseconds connectTimeout;
    milliseconds totalTimeout;
    bool kept;  // whether a kept-alive connection is there before the fault
    std::vector<std::string> want;
  };
  // A 5 s and 20 s limit trips on the 8 MiB size for an endless answer, while the PATCH passes
  // because its body is read only up to the limit. A silent fake trips the total timeout whether a
  // connection was kept or not, and one that accepts nothing trips the connect timeout. Limit
  // texts use the configured units, for example "250 ms".
  const Case cases[] = {
      // The PATCH answer's body means nothing: the status decides.
      {"endless", milliseconds(5000), milliseconds(20000), true,
       eachGet("answer larger than 8 MiB", "ok")},
      {"silent", milliseconds(250), milliseconds(250), true,
       eachGet("no answer within 250 ms", perform("PatchKeyBindings", "no answer within 250 ms"))},
      {"silent", milliseconds(250), milliseconds(250), false,
       eachGet("no answer within 250 ms", perform("PatchKeyBindings", "no answer within 250 ms"))},
      {"silent-accept", milliseconds(100), milliseconds(5000), false,
       eachGet("no connection within 100 ms",
               perform("PatchKeyBindings", "no connection within 100 ms"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fault << (c.kept ? ", kept-alive connection" : ""));
    fetch::Limits limits = defaultLimits;
    limits.connectTimeout = c.connectTimeout;
    limits.totalTimeout = c.totalTimeout;
    LoLClient client = connect(token, limits);
    if (c.kept) {
      // A first request leaves a kept-alive connection, so the fault hits a connection that is
      // being reused rather than a new one.
      ASSERT_TRUE(client.GetLockedChampion().has_value());
    }
    ASSERT_TRUE(fake->SetFault(c.fault).has_value());
    EXPECT_EQ(allFour(client), c.want);
    ASSERT_TRUE(fake->SetFault("none").has_value());
    // The same client, after the fault is cleared, must succeed on all four requests.
    EXPECT_EQ(allFour(client), std::vector<std::string>(4, "ok"));
  }
}

TEST_F(LoLClientTest, AnswersAreTakenUpToTheLimit) {
  fetch::Limits limits = defaultLimits;
  limits.maxBody = 1000;
  LoLClient client = connect(token, limits);
  // The frame {"phase":""} is 12 characters, so 988 x's make a body of exactly 1000 bytes, equal
  // to the limit and therefore accepted.
  const std::string atLimit = R"({"phase":")" + std::string(1000 - 12, 'x') + R"("})";
  ASSERT_EQ(atLimit.size(), 1000u);
  ASSERT_TRUE(fake->SetSession(atLimit).has_value());
  auto session = client.GetGameSession();
  ASSERT_TRUE(session.has_value()) << session.error().message;
  EXPECT_EQ(session->Phase.size(), 988u);

  // One byte more, 1001 in all, passes the limit. Below a MiB the limit text is given in bytes.
  ASSERT_TRUE(fake->SetSession(atLimit + " ").has_value());
  session = client.GetGameSession();
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error().message,
            "Error performing GetGameSession request: answer larger than 1000 bytes");

  // A PATCH answer past the limit is read no further; its status still counts.
  ASSERT_TRUE(fake->SetPatchBody(std::string(5000, ' ')).has_value());
  auto patched = client.PatchKeyBindings(keybindings::KeyBindings{});
  EXPECT_TRUE(patched.has_value()) << patched.error().message;
  ASSERT_TRUE(fake->SetPatchStatus("500").has_value());
  patched = client.PatchKeyBindings(keybindings::KeyBindings{});
  ASSERT_FALSE(patched.has_value());
  EXPECT_EQ(patched.error().message,
            "PatchKeyBindings response code is not 200: 500 Internal Server Error");
  // The connection still serves after the oversized answers above.
  EXPECT_TRUE(client.GetLockedChampion().has_value());
}

// Out of memory while an answer is taken in, or while it is read: that request fails,
// and the process and the connection go on.
TEST_F(LoLClientTest, RunningOutOfMemoryFailsOnlyThatRequest) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reserves more address space than any limit allows";
#endif
  fetch::Limits noSizeLimit = defaultLimits;
  // The size limit is lifted so that only memory can stop the endless answer.
  noSizeLimit.maxBody = SIZE_MAX;
  LoLClient client = connect(token, noSizeLimit);
  // The connection is made while memory is not limited, so that the limited request below can
  // reuse it.
  ASSERT_TRUE(client.GetLockedChampion().has_value());
  constexpr size_t mib = size_t{1} << 20;
  // A document well inside the limit below, whose reading needs more than is left.
  const std::string large = R"({"phase":"Lobby","pad":")" + std::string(48 * mib, 'x') + R"("})";

  struct Case {
    std::string_view name;
    std::string_view fault;
    const std::string* session;
    std::string_view wantPrefix;
  };
  // The endless answer runs out of memory while it is being taken in and fails at performing. The
  // 48 MiB document arrives whole and fails while it is being decoded.
  const Case cases[] = {
      {"endless answer", "endless", nullptr, "Error performing GetGameSession request: "},
      {"large answer", "none", &large, "Error decoding Game object from GetGameSession response: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.session != nullptr) {
      ASSERT_TRUE(fake->SetSession(*c.session).has_value());
    }
    ASSERT_TRUE(fake->SetFault(c.fault).has_value());
    size_t inUse = addressSpaceInUse();
    ASSERT_GT(inUse, 0u);
    std::expected<game::Game, Error> session;
    {
      // The limit is 80 MiB above what is in use at this moment, measured again for each case,
      // which is enough for the 48 MiB document to arrive but not for it to be decoded.
      AddressSpaceLimit limit(inUse + 80 * mib);
      ASSERT_TRUE(limit.ok);
      // The block ends the limit before any check runs, so the test's own checks have normal
      // memory available.
      session = client.GetGameSession();
    }
    ASSERT_FALSE(session.has_value());
    EXPECT_TRUE(session.error().message.starts_with(c.wantPrefix)) << session.error().message;
    EXPECT_NE(session.error().message.find("memory"), std::string::npos) << session.error().message;
    // After the fault and the large session are cleared, the same client must succeed again, which
    // shows that the failed request left nothing behind.
    ASSERT_TRUE(fake->Reset().has_value());
    auto again = client.GetGameSession();
    EXPECT_TRUE(again.has_value()) << again.error().message;
  }
}

TEST_F(LoLClientTest, AMovedConnectionStillWorks) {
  LoLClient first = connect();
  ASSERT_TRUE(first.GetLockedChampion().has_value());
  // Only `second` is used after the move, since a moved-from LoLClient may not make requests.
  LoLClient second = std::move(first);
  EXPECT_EQ(allFour(second), std::vector<std::string>(4, "ok"));
}

}  // namespace
}  // namespace lumo::lolclient
