#include "testutil/testutil.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "testutil/fakeclient.h"
#include "testutil/fakedatadragon.h"
#include "testutil/fixtures.h"
#include "testutil/standins.h"

namespace lumo::testutil {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The file still exists right after the move, so moving removes nothing. When the block ends, both
// the moved-from value and `moved` are destroyed, and the whole tree must be gone.
TEST(TempDirTest, IsRemovedWithItsContents) {
  std::filesystem::path path;
  {
    auto dir = NewTempDir();
    ASSERT_TRUE(dir.has_value()) << dir.error().message;
    path = dir->Path();
    std::filesystem::create_directories(path / "a" / "b");
    std::ofstream(path / "a" / "b" / "file") << "text";
    TempDir moved = std::move(*dir);
    EXPECT_TRUE(std::filesystem::exists(path / "a" / "b" / "file"));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Each case sets the variable to `before`, changes it to `during` for one scope, and expects
// `before` back afterwards. The four cases cover every combination of set and unset on both sides.
TEST(ScopedEnvTest, PutsTheVariableBackAsItWas) {
  const std::string name = "LUMO_TESTUTIL_SCOPED";
  struct Case {
    std::optional<std::string> before;
    std::optional<std::string> during;
  };
  const Case cases[] = {
      {std::nullopt, "set"}, {std::nullopt, std::nullopt}, {"old", "new"}, {"old", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.value_or("(unset)") + " -> " + c.during.value_or("(unset)"));
    // SetEnv with nullopt removes the variable, so the "(unset)" cases start with no variable at
    // all rather than an empty one.
    SetEnv(name, c.before);
    {
      ScopedEnv changed(name, c.during);
      EXPECT_EQ(changed.Saved(), c.before);
      EXPECT_EQ(GetEnv(name), c.during);
    }
    EXPECT_EQ(GetEnv(name), c.before);
  }
  // Leaves the variable unset, so that later tests in the same process do not see it.
  SetEnv(name, std::nullopt);
}

// The shell prints "one", then "two" ended by CR LF, then "last" with no line end, writes "oops"
// to stderr and exits 3. ReadLine strips the CR along with the LF, returns the unterminated tail
// once output ends, and then fails. Output still holds the raw bytes.
TEST(ChildProcessTest, ReadsLinesAndExitStatus) {
  ChildOptions options;
  // Standard error is captured only on request; without this, WaitForErrLine would have nothing to
  // read.
  options.captureStderr = true;
  auto child =
      StartChild("sh", {"-c", "printf 'one\\ntwo\\r\\nlast'; echo oops >&2; exit 3"}, options);
  ASSERT_TRUE(child.has_value()) << child.error().message;
  EXPECT_EQ(child->ReadLine(seconds(10)).value_or("?"), "one");
  EXPECT_EQ(child->ReadLine(seconds(10)).value_or("?"), "two");
  EXPECT_EQ(child->ReadLine(seconds(10)).value_or("?"), "last");
  // At the end of output, ReadLine fails rather than returning an empty line.
  EXPECT_FALSE(child->ReadLine(seconds(10)).has_value());
  EXPECT_EQ(child->WaitForErrLine("oops", seconds(10)).value_or("?"), "oops");
  EXPECT_EQ(child->Wait(seconds(10)).value_or(-1), 3);
  EXPECT_EQ(child->Output(), "one\ntwo\r\nlast");
}

// The child reads one line from its piped stdin and echoes it with the probe variable, HOME and
// its working directory. The entry "HOME" has no "=", so it removes HOME and `${HOME-unset}`
// expands to "unset".
TEST(ChildProcessTest, StdinEnvironmentAndWorkingDirectory) {
  auto dir = NewTempDir();
  ASSERT_TRUE(dir.has_value()) << dir.error().message;
  ChildOptions options;
  options.pipeStdin = true;
  options.env = {"LUMO_TESTUTIL_PROBE=yes", "HOME"};
  options.workingDir = dir->Path();
  auto child = StartChild(
      "sh", {"-c", "read line; echo \"$line $LUMO_TESTUTIL_PROBE ${HOME-unset} $(pwd)\""}, options);
  ASSERT_TRUE(child.has_value()) << child.error().message;
  ASSERT_TRUE(child->Write("hello\n").has_value());
  child->CloseStdin();
  // The expected folder is canonical because the directory the child reports can differ from the
  // temporary path by symbolic links.
  EXPECT_EQ(child->ReadLine(seconds(10)).value_or("?"),
            "hello yes unset " + std::filesystem::canonical(dir->Path()).string());
  EXPECT_EQ(child->Wait(seconds(10)).value_or(-1), 0);
}

// `sleep 30` writes nothing and keeps running, so a 1 ms ReadLine and a 1 ms Wait both time out
// rather than block. Terminate then ends it with SIGTERM, reported as 128 plus the signal number
// (143 where SIGTERM is 15).
TEST(ChildProcessTest, TerminateAndTimeouts) {
  auto child = StartChild("sleep", {"30"});
  ASSERT_TRUE(child.has_value()) << child.error().message;
  EXPECT_FALSE(child->ReadLine(milliseconds(1)).has_value());
  EXPECT_FALSE(child->Wait(milliseconds(1)).has_value());
  EXPECT_EQ(child->Terminate(seconds(10)).value_or(-1), 128 + SIGTERM);
}

// A program that cannot be found fails in StartChild itself, with an error that names the program,
// rather than giving a child that exits with a status.
TEST(ChildProcessTest, MissingProgramFailsToStart) {
  auto child = StartChild("lumo-no-such-program", {});
  ASSERT_FALSE(child.has_value());
  EXPECT_NE(child.error().message.find("cannot start lumo-no-such-program"), std::string::npos)
      << child.error().message;
}

// A non-zero status makes RunCommand fail with "<program> ended with status N: " followed by the
// child's stderr, trailing newline kept; the stdout "out" is left out of the error. On success,
// only stdout is returned, with its newline.
TEST(RunCommandTest, FailureCarriesStandardError) {
  auto out = RunCommand("sh", {"-c", "echo out; echo broken >&2; exit 2"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, "sh ended with status 2: broken\n");
  EXPECT_EQ(RunCommand("sh", {"-c", "echo out"}).value_or("?"), "out\n");
}

// A socket listening on 127.0.0.1:`port`, or -1 when that port cannot be bound.
int listenOn(int port) {
  // The socket is made before the check so that one condition covers a failed socket call, a
  // failed bind and a failed listen. Short-circuiting stops at fd < 0 before bind is tried.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 1) != 0) {
    // Any failure closes a socket that was opened, so a failed attempt leaves no descriptor
    // behind.
    if (fd >= 0) {
      ::close(fd);
    }
    return -1;
  }
  return fd;
}

// Asks FreePort ten times while holding every port it gave on a listening socket. Each port must
// lie in the system's range of automatic ports, must be bindable at once, and must differ from
// every port already held.
TEST(FreePortTest, GivesPortsThatCanBeListenedOnAndAreNotTaken) {
  // The system's range of ports that it hands out on its own, when it tells it.
  int low = 1, high = 65535;
  // low and high start as 1 and 65535, the whole port range, and are narrowed from the Linux /proc
  // file when it can be read.
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
  std::vector<int> listeners;
  std::set<int> ports;
  for (int i = 0; i < 10; i++) {
    auto port = FreePort();
    ASSERT_TRUE(port.has_value()) << port.error().message;
    SCOPED_TRACE(*port);
    EXPECT_GE(*port, low);
    EXPECT_LE(*port, high);
    // Free right away: nothing holds it, not even the socket that found it...
    int fd = listenOn(*port);
    EXPECT_GE(fd, 0) << "port " << *port << " cannot be listened on";
    if (fd >= 0) {
      // Keeping the socket open holds the port for the rest of the loop. A later call that handed
      // it out again would fail both to bind and the duplicate check below.
      listeners.push_back(fd);
    }
    // ...and a port that is taken now is never handed out.
    EXPECT_TRUE(ports.insert(*port).second) << "port " << *port << " given twice";
  }
  // The listeners are closed only after all ten calls, so every port stays taken while FreePort is
  // asked again.
  for (int fd : listeners) {
    ::close(fd);
  }
}

TEST(CertificatesTest, ServerCertificateVerifiesAgainstItsOwnCAOnly) {
  auto dir = NewTempDir();
  ASSERT_TRUE(dir.has_value()) << dir.error().message;
  auto certs = MakeCertificates(dir->Path() / "one");
  ASSERT_TRUE(certs.has_value()) << certs.error().message;
  // Each pair is an openssl verify option and the value it checks the certificate against.
  for (const std::vector<std::string>& check : std::vector<std::vector<std::string>>{
           {"-verify_ip", "127.0.0.1"}, {"-verify_hostname", "localhost"}}) {
    SCOPED_TRACE(check[1]);
    std::vector<std::string> args = {
        "verify", "-CAfile", certs->CAFile.string(),    "-purpose", "sslserver",
        check[0], check[1],  certs->ServerCert.string()};
    auto verified = RunCommand("openssl", args);
    ASSERT_TRUE(verified.has_value()) << verified.error().message;
    EXPECT_NE(verified->find(": OK"), std::string::npos) << *verified;
  }
  // A set in another folder has an authority of its own, which tests use as one that
  // is not trusted.
  auto other = MakeCertificates(dir->Path() / "other");
  ASSERT_TRUE(other.has_value()) << other.error().message;
  // RunCommand fails here on openssl's non-zero exit status, because the chain does not lead to
  // the other folder's CA.
  EXPECT_FALSE(RunCommand("openssl",
                          {"verify", "-CAfile", other->CAFile.string(), certs->ServerCert.string()})
                   .has_value());
  // A set still valid is kept.
  std::string ca = ReadFile(certs->CAFile);
  // Asking again for the same folder must reuse the set. The CA file's bytes are compared with
  // those read before this call.
  auto again = MakeCertificates(dir->Path() / "one");
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_TRUE(ReadFile(again->CAFile) == ca) << "a valid set was made anew";
  // Different folders must hold different authorities; this is what lets "other" stand for a CA
  // that is not trusted.
  EXPECT_FALSE(ReadFile(other->CAFile) == ca) << "two folders hold the same authority";
}

// Covers three situations. With LUMO_TEST_CERTS unset, one set is made for the process, so two
// calls give the same paths and the set verifies. A named folder without a set falls back to that
// same set. Once the folder holds a set, its ca.pem, server.pem and server.key are returned.
TEST(CertificatesTest, TestCertificatesComeFromTheBuildOrAreMadeOnce) {
  std::optional<Certificates> own;
  {
    // Clears a value a ctest run may have set; ScopedEnv puts it back when the block ends.
    ScopedEnv unset("LUMO_TEST_CERTS", std::nullopt);
    auto first = TestCertificates();
    ASSERT_TRUE(first.has_value()) << first.error().message;
    auto again = TestCertificates();
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(again->CAFile, first->CAFile);
    auto verified = RunCommand(
        "openssl", {"verify", "-CAfile", first->CAFile.string(), first->ServerCert.string()});
    EXPECT_TRUE(verified.has_value()) << verified.error().message;
    // Kept to compare with the fallback below. The process-wide set outlives this scope.
    own = *first;
  }
  auto dir = NewTempDir();
  ASSERT_TRUE(dir.has_value()) << dir.error().message;
  {
    // A folder without a set is passed over.
    ScopedEnv empty("LUMO_TEST_CERTS", dir->Path().string());
    auto got = TestCertificates();
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->CAFile, own->CAFile);
  }
  // MakeCertificates writes a set into the very folder the variable will name, so the next
  // TestCertificates call finds it.
  auto made = MakeCertificates(dir->Path());
  ASSERT_TRUE(made.has_value()) << made.error().message;
  ScopedEnv shared("LUMO_TEST_CERTS", dir->Path().string());
  auto got = TestCertificates();
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->CAFile, dir->Path() / "ca.pem");
  EXPECT_EQ(got->ServerCert, dir->Path() / "server.pem");
  EXPECT_EQ(got->ServerKey, dir->Path() / "server.key");
}

TEST(StandInsTest, PrintsItsListingOrNoClientOrFailsAndNotesEachRun) {
  auto dir = NewTempDir();
  ASSERT_TRUE(dir.has_value()) << dir.error().message;
  auto standIns = NewStandIns(dir->Path());
  ASSERT_TRUE(standIns.has_value()) << standIns.error().message;
  ASSERT_TRUE(standIns->Install("wmic").has_value());
  ASSERT_TRUE(standIns->Install("powershell").has_value());
  // "powershell" is installed and shown but never run, so its list of calls must stay empty.
  ASSERT_TRUE(standIns->Show("powershell", "other\n").has_value());
  struct Run {
    std::string out;
    std::string err;
    int status = -1;
  };
  auto run = [&](const std::vector<std::string>& args) {
    ChildOptions options;
    options.captureStderr = true;
    auto child = StartChild((standIns->Bin() / "wmic").string(), args, options);
    EXPECT_TRUE(child.has_value()) << child.error().message;
    if (!child) {
      return Run{};
    }
    int status = child->Wait(seconds(10)).value_or(-1);
    return Run{child->Output(), child->ErrOutput(), status};
  };
  const std::string listing = "CommandLine  \r\r\nLeagueClientUx.exe --app-port=1\r\r\n";
  struct Step {
    std::string name;
    std::function<void()> change;
    Run want;
  };
  const Step steps[] = {
      {"no client", [] {}, {"", "No Instance(s) Available.\n", 0}},
      {"a listing",
       [&] { ASSERT_TRUE(standIns->Show("wmic", listing).has_value()); },
       {listing, "", 0}},
      {"failing",
       [&] { ASSERT_TRUE(standIns->Fail("wmic").has_value()); },
       {"", "stand-in failure\n", 3}},
      {"working again",
       [&] { ASSERT_TRUE(standIns->Fail("wmic", false).has_value()); },
       {listing, "", 0}},
      {"no client again",
       [&] { standIns->ShowNoClient("wmic"); },
       {"", "No Instance(s) Available.\n", 0}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    Run got = run({"PROCESS", "name='a b'", ""});
    EXPECT_EQ(got.out, step.want.out);
    EXPECT_EQ(got.err, step.want.err);
    EXPECT_EQ(got.status, step.want.status);
  }
  const StandInCall call{{"PROCESS", "name='a b'", ""}, "/dev/null"};
  // One identical recorded call per step: as many calls as there are steps.
  EXPECT_EQ(standIns->Calls("wmic"), std::vector<StandInCall>(std::size(steps), call));
  EXPECT_TRUE(standIns->Calls("powershell").empty());
  // Installing again starts afresh.
  ASSERT_TRUE(standIns->Fail("wmic").has_value());
  // Installing again forgets the Fail set just before, so the run below exits 0, and it empties
  // the recorded calls.
  ASSERT_TRUE(standIns->Install("wmic").has_value());
  EXPECT_TRUE(standIns->Calls("wmic").empty());
  EXPECT_EQ(run({}).status, 0);
}

TEST(FakeDataDragonTest, StartsAndTakesNewOptions) {
  auto fake = StartFakeDataDragon({"--versions-body", "[]"});
  ASSERT_TRUE(fake.has_value()) << fake.error().message;
  EXPECT_TRUE(fake->URL().starts_with("https://127.0.0.1:")) << fake->URL();
  EXPECT_TRUE(std::filesystem::exists(fake->CAFile())) << fake->CAFile();
  EXPECT_TRUE(
      fake->Configure({"--versions-body", "[\"1.0\"]", "--fail", "champions=close"}).has_value());
  EXPECT_TRUE(fake->Configure({}).has_value());
  struct Case {
    std::vector<std::string> options;
    std::string error;
  };
  const Case cases[] = {
      {{"--fail", "versions=later"}, "unknown failure mode 'later'"},
      {{"--port", "1"}, "unrecognized arguments: --port 1"},
      {{"--versions", "/lumo/no/such/file"}, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto configured = fake->Configure(c.options);
    ASSERT_FALSE(configured.has_value());
    EXPECT_NE(configured.error().message.find(c.error), std::string::npos)
        << configured.error().message;
  }
  // Still answering after refusals.
  EXPECT_TRUE(fake->Configure({"--versions-body", "[]"}).has_value());
}

// The fake client starts with a token on a port greater than zero. It accepts a phase and the
// patch status "500 Odd Reason" but refuses a malformed status, and it has recorded no requests
// yet. After StopServing, StartServing with a new token on a port from FreePort changes Port and
// Token, and Shutdown ends it without error.
TEST(FakeClientTest, StartsScriptsAndShutsDown) {
  auto fake = StartFakeClient("token");
  ASSERT_TRUE(fake.has_value()) << fake.error().message;
  EXPECT_GT(fake->Port(), 0);
  ASSERT_TRUE(fake->SetPhase("ChampSelect").has_value());
  ASSERT_TRUE(fake->SetPatchStatus("500 Odd Reason").has_value());
  auto bad = fake->SetPatchStatus("not a status");
  ASSERT_FALSE(bad.has_value());
  auto requests = fake->Requests();
  ASSERT_TRUE(requests.has_value()) << requests.error().message;
  EXPECT_TRUE(requests->empty());
  ASSERT_TRUE(fake->StopServing().has_value());
  auto port = FreePort();
  ASSERT_TRUE(port.has_value()) << port.error().message;
  ASSERT_TRUE(fake->StartServing("other", *port).has_value());
  EXPECT_EQ(fake->Port(), *port);
  EXPECT_EQ(fake->Token(), "other");
  auto shut = fake->Shutdown();
  EXPECT_TRUE(shut.has_value()) << shut.error().message;
}

}  // namespace
}  // namespace lumo::testutil
