/*
 * Tests the settings store, which saves key bindings for each name as a lower-cased ".json" file
 * in its data directory, keeps each replaced text under history/ for a one-step undo, and opens
 * that directory under a lock file. Most tests use the fixture's store and then check the files it
 * leaves with listDir and fileText. The NewSettingsDB tests instead rebuild the platform's data
 * path beneath the temporary directory and check where the working directory ends up. Cases are
 * table-driven; each is traced with SCOPED_TRACE and usually run on a cleared directory, so one
 * case's files never reach the next case's listing.
 */
#include "settingsdb/settingsdb.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "json/json.h"
#include "keybindings/keybindings.h"
#include "opsys/opsys.h"
#include "testutil/deadline.h"
#include "testutil/fixtures.h"
#include "testutil/testutil.h"
#include "testutil/workdir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace lumo::settingsdb {
namespace {

namespace fs = std::filesystem;

// The store's naming rules and data path follow the identity passed to it, not the host. The table
// tests can therefore check both platforms' rules on any host, except where the host itself gives
// a name meaning.
const opsys::OpSys windowsIdentity(opsys::OpSysEnum_WINDOWS, "windows");
const opsys::OpSys macIdentity(opsys::OpSysEnum_MAC, "darwin");

// On a Windows host "C:/Users/..." is the real profile folder, and ":" or "nul"
// in a file name mean something to the system whatever the store's identity.
const bool windowsHost = fs::path("C:/x").is_absolute();

// Builds the path from UTF-8 bytes through std::u8string, so names such as "ö.json" are read as
// UTF-8 on every host; a plain std::string would be read in the host's native narrow encoding
// instead.
fs::path u8(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// Binary mode keeps "\n" and byte-order-mark bytes unchanged on every host, and any existing file
// is truncated. Open failures are not checked, so they show up later as a wrong listing or read.
void writeFile(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The names of the files in `dir`, as UTF-8.
std::set<std::string> listDir(const fs::path& dir) {
  // The listing is a sorted set compared whole by the tests, so any extra file, such as a leftover
  // temporary file or a history/ folder, makes the comparison fail.
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    // Taken as u8string so non-ASCII names compare as the same UTF-8 bytes the test tables hold.
    std::u8string n = e.path().filename().u8string();
    names.insert(std::string(n.begin(), n.end()));
  }
  return names;
}

// Removes everything inside `dir`, which stays the working directory.
void clearDir(const fs::path& dir) {
  // remove_all also takes out folders such as history/ and any folder a case made in place of an
  // entry file.
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    fs::remove_all(e.path());
  }
}

// Parses the whole text as key bindings. On a parse failure it records a non-fatal failure and
// returns empty bindings, so the calling test still runs to its own checks.
keybindings::KeyBindings bindings(std::string_view json) {
  std::expected<keybindings::KeyBindings, Error> kb =
      keybindings::ReadKeyBindings(json, json::Extent_WHOLE);
  EXPECT_TRUE(kb.has_value()) << kb.error().message;
  return kb ? *kb : keybindings::KeyBindings{};
}

// The writer's output is the canonical text that saved files and read-back records are compared
// against.
std::string textOf(const keybindings::KeyBindings& kb) {
  return keybindings::WriteKeyBindings(kb);
}

// Runs each test in a fresh temporary directory made the working directory, and
// gives back the old working directory, the environment and the disk afterwards.
class SettingsDBTest : public testutil::InTempDirTest {
 protected:
  // NewSettingsDB reads USERNAME for the Windows data path and HOME for the Mac one. The tests
  // below change both through SetEnv.
  testutil::ScopedEnv user{"USERNAME"};
  testutil::ScopedEnv home{"HOME"};
  // The tests expect this store's files directly in `dir`, such as dir/ahri.json. It therefore
  // works relative to the current working directory rather than in a folder of its own.
  SettingsDB db{"LumoData", windowsIdentity};
};

// The two sets differ in their keys, so their written texts differ (asserted before the
// concurrency run). The second set adds a multi-key value and a "<" for the round-trip and escape
// checks.
const char* const twoBindings = R"({"GameEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"[w]"}})";
const char* const otherBindings =
    R"({"GameEvents":{"evtCastSpell1":"[Shift][q]","evtSmartCastSpell4":"[<Unbound>],[r]"}})";

// The file name is the name lower-cased plus ".json", with no trimming or escaping. Lower-casing
// covers non-ASCII scripts too: "ΣΑΣ" becomes "σασ.json" and "ǅ" becomes "ǆ". "." and ".." give
// "..json" and "...json", which stay inside the directory.
TEST_F(SettingsDBTest, FileNameIsTheLowerCasedName) {
  struct Case {
    std::string_view name;
    std::string_view file;
  };
  const Case cases[] = {
      {"Ahri", "ahri.json"},
      {"DEFAULT", "default.json"},
      {"DeFaUlT", "default.json"},
      {"Dr. Mundo", "dr. mundo.json"},
      {"Kai'Sa", "kai'sa.json"},
      {"Nunu & Willump", "nunu & willump.json"},
      {"  Lee Sin ", "  lee sin .json"},
      {"", ".json"},
      {".", "..json"},
      {"..", "...json"},
      {"Ö", "ö.json"},
      {"ÀÉÎÕÜ Ñ", "àéîõü ñ.json"},
      {"ΣΑΣ", "σασ.json"},
      {"Ψ-ДЖ", "ψ-дж.json"},
      {"ǅ", "ǆ.json"},
      {"Kled 🐎", "kled 🐎.json"},
  };
  // A Mac-identity store is used, under which every name in the table is accepted.
  SettingsDB mac("LumoData", macIdentity);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts empty, so the listing holds only the file that one first save made; a
    // second save of a name would also make history/.
    clearDir(dir);
    keybindings::KeyBindings kb = bindings(twoBindings);
    ASSERT_TRUE(mac.PutKeyBindings(c.name, kb).has_value());
    EXPECT_EQ(listDir(dir), std::set<std::string>{std::string(c.file)});
    EXPECT_EQ(testutil::ReadFile(dir / u8(c.file)), textOf(kb));
    auto got = mac.GetKeyBindings(c.name);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, kb);
  }
}

// The entry saved as "Default" is read back under every letter case, and GetDefaultKeyBindings
// reads the same "default.json" file.
TEST_F(SettingsDBTest, AnyLetterCaseReadsTheSameEntry) {
  keybindings::KeyBindings kb = bindings(twoBindings);
  ASSERT_TRUE(db.PutKeyBindings("Default", kb).has_value());
  for (std::string_view name : {"default", "DEFAULT", "dEfAuLt"}) {
    SCOPED_TRACE(name);
    auto got = db.GetKeyBindings(name);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, kb);
  }
  auto def = db.GetDefaultKeyBindings();
  ASSERT_TRUE(def.has_value()) << def.error().message;
  ASSERT_TRUE(def->has_value());
  EXPECT_EQ(**def, kb);
  // Only the single save made a file; the reads created nothing.
  EXPECT_EQ(listDir(dir), std::set<std::string>{"default.json"});
}

// Path separators, NUL bytes and invalid UTF-8 are refused under both identities. Colons and the
// Windows device names are refused only under the Windows identity: NUL, CON, AUX, PRN, COM and
// LPT with a digit or superscript digit, and CONIN$ and CONOUT$, in any case and with an extension
// or trailing space. The near misses at the end of the table are accepted everywhere.
TEST_F(SettingsDBTest, NamesThatWouldLeaveTheDirectoryAreRefused) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    bool windowsRefuses;
    bool macRefuses;
  };
  // The "s literals keep the embedded NUL bytes; a plain const char* would end the string at the
  // first one.
  const Case cases[] = {
      {"a/b", true, true},
      {"/etc/passwd", true, true},
      {"../x", true, true},
      {"..\\x", true, true},
      {"a\\b", true, true},
      {"a\0b"s, true, true},
      {"\0"s, true, true},
      {"\xff", true, true},
      {"Ahri\xc3", true, true},          // cut short
      {"\xc0\xaf", true, true},          // "/" in an overlong form
      {"\xed\xa0\x80", true, true},      // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", true, true},  // beyond U+10FFFF
      {"C:x", true, false},
      {"ahri:stream", true, false},
      {"nul", true, false},
      {"NUL", true, false},
      {"Con", true, false},
      {"con.txt", true, false},
      {"aux.tar.gz", true, false},
      {"prn ", true, false},
      {"COM1", true, false},
      {"com0", true, false},
      {"Lpt9", true, false},
      {"COM¹", true, false},
      {"lpt³.x", true, false},
      {"CONIN$", true, false},
      {"conout$", true, false},
      {"null", false, false},
      {"console", false, false},
      {"com10", false, false},
      {"lpt", false, false},
      {"nul_", false, false},
      {" nul", false, false},
      {".nul", false, false},
  };
  const opsys::OpSys identities[] = {windowsIdentity, macIdentity};
  for (const opsys::OpSys& identity : identities) {
    SettingsDB store("LumoData", identity);
    for (const Case& c : cases) {
      SCOPED_TRACE(identity.String() + " " + c.name);
      bool refused = identity.IsWindows() ? c.windowsRefuses : c.macRefuses;
      // On a Windows host, a name the Mac identity accepts but Windows refuses would still mean
      // something to the host system, so it cannot be tested there and is skipped.
      if (windowsHost && !refused && c.windowsRefuses) {
        continue;
      }
      // Both a save and a read are tried for every name. A refusal must come from both calls with
      // the same error and must leave no file; an accepted name must read back as an entry.
      auto put = store.PutKeyBindings(c.name, bindings(twoBindings));
      auto got = store.GetKeyBindings(c.name);
      if (refused) {
        ASSERT_FALSE(put.has_value());
        // rfind with position 0 only matches at the start, so this is a prefix check.
        EXPECT_EQ(put.error().message.rfind("invalid champion name \"", 0), 0u)
            << put.error().message;
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), put.error());
        EXPECT_TRUE(listDir(dir).empty());
      } else {
        EXPECT_TRUE(put.has_value()) << put.error().message;
        ASSERT_TRUE(got.has_value()) << got.error().message;
        EXPECT_TRUE(got->has_value());
      }
      // Clearing after each case keeps an accepted name's file out of the next case's
      // empty-listing check.
      clearDir(dir);
    }
  }
}

// The message quotes the name with C-style escapes: a backslash, NUL as \x00, a raw byte as \xff,
// a newline and a quote. The device case names the lower-cased file, "nul.json", not the name as
// given.
TEST_F(SettingsDBTest, RefusalNamesTheNameAndTheReason) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    std::string message;
  };
  // Each name has exactly one kind of fault, so each message shows which check reports it; only
  // reads are tried, since refusals were shown above to be the same for saves.
  const Case cases[] = {
      {"a/b", R"(invalid champion name "a/b": holds a path separator)"},
      {"Dr.\\Mundo", R"(invalid champion name "Dr.\\Mundo": holds a path separator)"},
      {"x\0y"s, R"(invalid champion name "x\x00y": holds a NUL byte)"},
      {"Ahri\xff\n", R"(invalid champion name "Ahri\xff\n": not valid UTF-8)"},
      {"C:\"x\"", R"(invalid champion name "C:\"x\"": holds a colon)"},
      {"Nul", R"(invalid champion name "Nul": nul.json names a device)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto got = db.GetKeyBindings(c.name);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, c.message);
  }
}

// Both a missing file and an empty file give success holding no bindings, not an error. The
// default entry behaves the same way when default.json is absent.
TEST_F(SettingsDBTest, MissingOrEmptyFileIsNoEntry) {
  auto missing = db.GetKeyBindings("Ahri");
  ASSERT_TRUE(missing.has_value()) << missing.error().message;
  EXPECT_FALSE(missing->has_value());

  writeFile(dir / "ahri.json", "");
  auto empty = db.GetKeyBindings("Ahri");
  ASSERT_TRUE(empty.has_value()) << empty.error().message;
  EXPECT_FALSE(empty->has_value());

  auto def = db.GetDefaultKeyBindings();
  ASSERT_TRUE(def.has_value()) << def.error().message;
  EXPECT_FALSE(def->has_value());
}

// Every text here is one the key-bindings reader itself refuses, as asserted below. The store's
// message is therefore a fixed prefix, the file name and the reader's own message unchanged. A
// lone "\n" is not empty, so unlike the empty file it is a parse error rather than no entry.
TEST_F(SettingsDBTest, UnreadableTextIsAParseError) {
  const std::string_view texts[] = {
      "{",
      "not json",
      R"({"GameEvents":{"evtCastSpell1":"[q]"}} trailing)",
      R"({"GameEvents":{"evtCastSpell1":"[q]"}}{})",
      R"({"GameEvents":{"evtCastSpell1":null}})",
      R"({"GameEvents":{"evtCastSpell1":7}})",
      R"({"GameEvents":[]})",
      "[]",
      "\n",
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    writeFile(dir / "ahri.json", text);
    auto want = keybindings::ReadKeyBindings(text, json::Extent_WHOLE);
    ASSERT_FALSE(want.has_value());
    auto got = db.GetKeyBindings("ahri");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(
        got.error().message,
        "unable parse data file into champion key bindings: ahri.json: " + want.error().message);
  }
}

// An entry file that is not what it seems is an error that names it, never a hang or
// an unbounded read; a file a text editor saved with a byte-order mark reads as any other.
TEST_F(SettingsDBTest, EntryFilesThatAreNotWhatTheySeem) {
  // The limit is exact: twoBindings padded with spaces to 1 << 20 bytes reads, while twoBindings
  // plus 1 << 20 spaces is over by its own length and fails. Spaces keep the padded text valid
  // JSON. A byte-order mark is dropped only at the very start; alone it leaves an empty text,
  // which reads as no entry.
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string what;
    std::function<void()> make;  // makes ahri.json
    std::string want;            // the bindings' text, "none", or the error
  };
  const Case cases[] = {
      {"a folder", [] { fs::create_directory("ahri.json"); },
       "unable to read champion settings data file: read ahri.json: not a regular file"},
      {"a file over 1 MiB",
       [] { writeFile("ahri.json", std::string(twoBindings) + std::string(1 << 20, ' ')); },
       "unable to read champion settings data file: read ahri.json: larger than 1 MiB"},
      {"a file of 1 MiB",
       [] {
         std::string text = twoBindings;
         writeFile("ahri.json", text + std::string((1 << 20) - text.size(), ' '));
       },
       textOf(bindings(twoBindings))},
      {"a byte-order mark first", [bom] { writeFile("ahri.json", bom + twoBindings); },
       textOf(bindings(twoBindings))},
      {"a byte-order mark alone", [bom] { writeFile("ahri.json", bom); }, "none"},
      {"a byte-order mark in the middle",
       [bom] { writeFile("ahri.json", " " + bom + twoBindings); },
       "unable parse data file into champion key bindings: ahri.json: " +
           keybindings::ReadKeyBindings(" " + bom + twoBindings, json::Extent_WHOLE)
               .error()
               .message},
#ifndef _WIN32
      {"a FIFO", [] { ASSERT_EQ(::mkfifo("ahri.json", 0644), 0); },
       "unable to read champion settings data file: read ahri.json: not a regular file"},
      {"a link to a device", [] { fs::create_symlink("/dev/zero", "ahri.json"); },
       "unable to read champion settings data file: read ahri.json: not a regular file"},
      {"a link to an entry",
       [] {
         writeFile("other.txt", twoBindings);
         fs::create_symlink("other.txt", "ahri.json");
       },
       textOf(bindings(twoBindings))},
      {"a dangling link", [] { fs::create_symlink("nowhere", "ahri.json"); }, "none"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearDir(dir);
    c.make();
    // The call runs under a deadline; an empty result means it did not return in time. The lambda
    // captures nothing and builds its own store, so it relies on no object in this test's frame.
    auto got = testutil::WithinDeadline(testutil::fileCallDeadline, [] {
      return SettingsDB("LumoData", windowsIdentity).GetKeyBindings("Ahri");
    });
    ASSERT_TRUE(got.has_value()) << "the read did not return";
    // Maps the three outcomes to one string: the error message, "none" for success without an
    // entry, or the written text of the bindings read.
    std::string seen = !*got           ? got->error().message
                       : !got->value() ? "none"
                                       : textOf(**got.value());
    EXPECT_EQ(seen, c.want);
  }
}

// The first text is longer than the second (an empty GameEvents), so any tail left from the first
// save would show in the file. The save under another letter case hits the same file and also
// leaves history/.
TEST_F(SettingsDBTest, SecondSaveReplacesTheWholeText) {
  keybindings::KeyBindings first = bindings(otherBindings);
  keybindings::KeyBindings second = bindings(R"({"GameEvents":{}})");
  ASSERT_GT(textOf(first).size(), 0u);
  ASSERT_TRUE(db.PutKeyBindings("Ahri", first).has_value());
  ASSERT_TRUE(db.PutKeyBindings("AHRI", second).has_value());
  EXPECT_EQ(testutil::ReadFile(dir / "ahri.json"), textOf(second));
  EXPECT_EQ(listDir(dir), (std::set<std::string>{"ahri.json", "history"}));
}

// A folder where the entry file should be makes the save fail. The message uses the name as the
// caller gave it ("Ahri", not lower-cased), and no temporary file is named in it or left on disk.
TEST_F(SettingsDBTest, FailedWriteLeavesNothingBehind) {
  fs::create_directory(dir / "ahri.json");
  auto put = db.PutKeyBindings("Ahri", bindings(twoBindings));
  ASSERT_FALSE(put.has_value());
  // The entry is named, never a temporary file, and the system's reason follows (its
  // words differ between systems).
  const std::string named = "Key bindings for \"Ahri\" not saved: ";
  EXPECT_EQ(put.error().message.substr(0, named.size()), named) << put.error().message;
  EXPECT_GT(put.error().message.size(), named.size());
  EXPECT_EQ(put.error().message.find(".tmp"), std::string::npos) << put.error().message;
  EXPECT_EQ(listDir(dir), std::set<std::string>{"ahri.json"});
  EXPECT_TRUE(fs::is_directory(dir / "ahri.json"));
}

// A name too long for a file: the answer names the entry, cut inside the message, and
// keeps the system's whole reason after it.
TEST_F(SettingsDBTest, ALongNameIsCutInsideTheMessageAndTheReasonIsKept) {
  // The 300-character name appears cut to its first 256 characters, followed by the closing quote
  // and "...". The system's reason after it stays whole, and nothing is left on disk.
  const std::string name(300, 'x');
  auto put = db.PutKeyBindings(name, bindings(twoBindings));
  ASSERT_FALSE(put.has_value());
  const std::string named = "Key bindings for \"" + std::string(256, 'x') + "\"... not saved: ";
  const std::string& message = put.error().message;
  ASSERT_EQ(message.substr(0, named.size()), named) << message;
  std::string reason = message.substr(named.size());
  EXPECT_FALSE(reason.empty()) << message;
  EXPECT_FALSE(reason.ends_with("...")) << message;
  EXPECT_EQ(reason.find(".tmp"), std::string::npos) << message;
  EXPECT_EQ(listDir(dir), std::set<std::string>{});
}

// The fixture is read with a different extent than the store uses for its own files. The record is
// then stored under a name with an apostrophe, which lower-cases to "kai'sa.json".
TEST_F(SettingsDBTest, ClientSettingsSurviveARoundTrip) {
  std::string settings =
      testutil::ReadFile(fs::path(LUMO_FIXTURES_DIR) / "client/input-settings.json");
  auto kb = keybindings::ReadKeyBindings(settings, json::Extent_FIRST_VALUE);
  ASSERT_TRUE(kb.has_value()) << kb.error().message;
  ASSERT_TRUE(db.PutKeyBindings("Kai'Sa", *kb).has_value());
  EXPECT_EQ(testutil::ReadFile(dir / "kai'sa.json"), textOf(*kb));
  auto got = db.GetKeyBindings("kai'sa");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_TRUE(got->has_value());
  // "<" is stored escaped, so the record read back writes the very same text.
  EXPECT_EQ(textOf(**got), textOf(*kb));
}

// Two writers on one entry and a reader beside them: the file always holds one of
// the two whole texts, and the reader never sees a part, an empty file or none.
TEST_F(SettingsDBTest, ConcurrentWritesLeaveOneWholeText) {
  // Saving `a` before the threads start means the entry always exists while the reader runs, so
  // "none" is never a valid read. Only the exact texts of `a` or `b` are accepted.
  const keybindings::KeyBindings a = bindings(twoBindings);
  const keybindings::KeyBindings b = bindings(otherBindings);
  const std::string textA = textOf(a);
  const std::string textB = textOf(b);
  ASSERT_NE(textA, textB);
  ASSERT_TRUE(db.PutKeyBindings("Ahri", a).has_value());

  // Three hundred saves per writer. The counters still count every failure, but only the first
  // three are reported, which keeps the log short.
  constexpr int rounds = 300;
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::atomic<int> badReads{0};
  auto writer = [&](const keybindings::KeyBindings& kb) {
    for (int i = 0; i < rounds; ++i) {
      if (auto put = db.PutKeyBindings("Ahri", kb); !put && failures++ < 3) {
        ADD_FAILURE() << put.error().message;
      }
    }
  };
  std::thread reader([&] {
    while (!done.load()) {
      auto got = db.GetKeyBindings("ahri");
      std::string seen = !got ? got.error().message : got->has_value() ? textOf(**got) : "none";
      if (seen != textA && seen != textB && badReads++ < 3) {
        ADD_FAILURE() << seen;
      }
    }
  });
  // std::cref hands each thread a reference to the bindings, matching the writer's const&
  // parameter instead of copying them into the thread.
  std::thread w1(writer, std::cref(a));
  std::thread w2(writer, std::cref(b));
  w1.join();
  w2.join();
  // Set only after both writers finish, so the reader keeps reading for the whole run.
  done = true;
  reader.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(badReads.load(), 0);
  std::string last = testutil::ReadFile(dir / "ahri.json");
  EXPECT_TRUE(last == textA || last == textB) << last;
  // The text kept for undo is the other one: the saves ran one after the other.
  std::string kept = testutil::ReadFile(dir / "history" / "ahri.json");
  EXPECT_TRUE(kept == textA || kept == textB) << kept;
  EXPECT_NE(kept, last);
  EXPECT_EQ(listDir(dir), (std::set<std::string>{"ahri.json", "history"}));
}

// The Windows path is "C:/Users/<USERNAME>/Documents/LumoData". On any other host it is a relative
// path, which is created under the temporary directory. With no USERNAME value the user part is
// empty, giving "C:/Users//Documents/LumoData".
TEST_F(SettingsDBTest, WindowsDataDirectoryIsBuiltFromUserName) {
  if (windowsHost) {
    GTEST_SKIP() << "the data directory would be the real profile folder";
  }
  struct Case {
    std::optional<std::string> user;
    std::string path;
  };
  const Case cases[] = {
      {"lumo", "C:/Users/lumo/Documents/LumoData"},
      {"Jörg Ü", "C:/Users/Jörg Ü/Documents/LumoData"},
      {std::nullopt, "C:/Users//Documents/LumoData"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A successful open moves the working directory into the data directory, so each case first
    // returns to `dir`.
    fs::current_path(dir);
    clearDir(dir);
    testutil::SetEnv("USERNAME", c.user);
    std::ostringstream out;
    // The result is an error, or success holding a store; the store is empty only when another
    // open holds the lock. On success the path is printed with a newline, the working directory
    // moves into it, and the lock file ".lumo.lock" is the only file made.
    auto created = NewSettingsDB(windowsIdentity, out);
    ASSERT_TRUE(created.has_value()) << created.error().message;
    ASSERT_TRUE(created->has_value());
    EXPECT_EQ(out.str(), c.path + "\n");
    EXPECT_EQ((*created)->Path(), c.path);
    EXPECT_EQ(fs::current_path(), dir / u8(c.path));
    EXPECT_EQ(listDir(fs::current_path()), std::set<std::string>{".lumo.lock"});
  }
}

// The Mac path is HOME plus "/Documents/LumoData", with the missing Documents folder created along
// the way.
TEST_F(SettingsDBTest, MacDataDirectoryIsUnderHome) {
  fs::path home = dir / "Users" / "ahri";
  fs::create_directories(home);
  testutil::SetEnv("HOME", home.string());
  std::ostringstream out;
  auto created = NewSettingsDB(macIdentity, out);
  ASSERT_TRUE(created.has_value()) << created.error().message;
  ASSERT_TRUE(created->has_value());
  std::string want = home.string() + "/Documents/LumoData";
  EXPECT_EQ(out.str(), want + "\n");
  EXPECT_EQ((*created)->Path(), want);
  EXPECT_EQ(fs::current_path(), fs::path(want));
}

// An unset or empty HOME gives the same message. An identity the store does not recognize is
// reported by its string. Each failure prints nothing and leaves the working directory where it
// was.
TEST_F(SettingsDBTest, CreationFailures) {
  struct Case {
    opsys::OpSys identity;
    std::optional<std::string> home;
    std::string message;
  };
  const Case cases[] = {
      {macIdentity, std::nullopt, "unable to find home directory: $HOME is not defined"},
      {macIdentity, "", "unable to find home directory: $HOME is not defined"},
      {opsys::OpSys(opsys::OpSysEnum_NONE, "plan9"), "/tmp", "unrecognized OS: plan9"},
      {opsys::OpSys(static_cast<opsys::OpSysEnum>(3), "linux"), "/tmp", "unrecognized OS: linux"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    testutil::SetEnv("HOME", c.home);
    std::ostringstream out;
    auto created = NewSettingsDB(c.identity, out);
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().message, c.message);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(fs::current_path(), dir);
  }
}

// An existing data directory is entered without changes, and its default.json reads back as saved.
TEST_F(SettingsDBTest, ExistingDirectoryIsUsedAsItIs) {
  if (windowsHost) {
    GTEST_SKIP() << "the data directory would be the real profile folder";
  }
  testutil::SetEnv("USERNAME", "ahri");
  fs::create_directories("C:/Users/ahri/Documents/LumoData");
  writeFile("C:/Users/ahri/Documents/LumoData/default.json", twoBindings);
  std::ostringstream out;
  auto created = NewSettingsDB(windowsIdentity, out);
  ASSERT_TRUE(created.has_value()) << created.error().message;
  ASSERT_TRUE(created->has_value());
  EXPECT_EQ(out.str(), "C:/Users/ahri/Documents/LumoData\n");
  EXPECT_EQ(fs::current_path(), dir / "C:/Users/ahri/Documents/LumoData");
  auto def = (*created)->GetDefaultKeyBindings();
  ASSERT_TRUE(def.has_value()) << def.error().message;
  ASSERT_TRUE(def->has_value());
  EXPECT_EQ(**def, bindings(twoBindings));
}

// A plain file at the data path is only found when changing into it. The path has already been
// printed by then, but the working directory stays put.
TEST_F(SettingsDBTest, PlainFileInPlaceOfTheDirectory) {
  if (windowsHost) {
    GTEST_SKIP() << "the data directory would be the real profile folder";
  }
  testutil::SetEnv("USERNAME", "ahri");
  fs::create_directories("C:/Users/ahri/Documents");
  writeFile("C:/Users/ahri/Documents/LumoData", "");
  std::ostringstream out;
  auto created = NewSettingsDB(windowsIdentity, out);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().message.rfind("unable to change into settings directory: ", 0), 0u)
      << created.error().message;
  EXPECT_EQ(out.str(), "C:/Users/ahri/Documents/LumoData\n");
  EXPECT_EQ(fs::current_path(), dir);
}

// A plain file at a parent stops the directories being made. Nothing is printed, which shows that
// creating the directories comes before printing, printing before changing into the directory, and
// that before locking.
TEST_F(SettingsDBTest, PlainFileInPlaceOfAParent) {
  if (windowsHost) {
    GTEST_SKIP() << "the data directory would be the real profile folder";
  }
  testutil::SetEnv("USERNAME", "ahri");
  fs::create_directories("C:/Users");
  writeFile("C:/Users/ahri", "");
  std::ostringstream out;
  auto created = NewSettingsDB(windowsIdentity, out);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().message.rfind("unable to build settings db. Path not valid: ", 0), 0u)
      << created.error().message;
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(fs::current_path(), dir);
}

// An open store keeps a second open of its directory out, and the second open removes
// nothing: a temporary file there may belong to a write of the store that is open.
// Only an open that gets the lock clears what earlier processes left behind.
TEST_F(SettingsDBTest, AnOpenStoreHoldsTheDataDirectory) {
  if (windowsHost) {
    GTEST_SKIP() << "the data directory would be the real profile folder";
  }
  testutil::SetEnv("USERNAME", "ahri");
  // The first open gets the lock and removes the half-written ".lumo-7-3.tmp". It keeps
  // ".lumo-notes.tmp", whose name does not have the store's numbered temporary form, and it leaves
  // an empty lock file.
  const fs::path data = dir / "C:/Users/ahri/Documents/LumoData";
  fs::create_directories(data);
  writeFile(data / ".lumo-7-3.tmp", "half a write");
  writeFile(data / "ahri.json", twoBindings);
  writeFile(data / ".lumo-notes.tmp", "the user's own file");

  std::ostringstream out;
  auto first = NewSettingsDB(windowsIdentity, out);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ(listDir(data), (std::set<std::string>{".lumo.lock", "ahri.json", ".lumo-notes.tmp"}));
  fs::remove(data / ".lumo-notes.tmp");
  EXPECT_EQ(fs::file_size(data / ".lumo.lock"), 0u);

  writeFile(data / ".lumo-8-1.tmp", "a write under way");
  fs::current_path(dir);
  std::ostringstream secondOut;
  // While the first store holds the lock, a second open succeeds with no store. It still prints
  // the path but removes nothing, so a write of the open store in progress, ".lumo-8-1.tmp",
  // survives.
  auto second = NewSettingsDB(windowsIdentity, secondOut);
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_FALSE(second->has_value());
  EXPECT_EQ(secondOut.str(), "C:/Users/ahri/Documents/LumoData\n");
  EXPECT_EQ(listDir(data), (std::set<std::string>{".lumo.lock", ".lumo-8-1.tmp", "ahri.json"}));

  // Destroying the first store lets the third open take the lock, and that open then clears the
  // leftover temporary file.
  first->reset();
  fs::current_path(dir);
  auto third = NewSettingsDB(windowsIdentity, out);
  ASSERT_TRUE(third.has_value()) << third.error().message;
  ASSERT_TRUE(third->has_value());
  EXPECT_EQ(listDir(data), (std::set<std::string>{".lumo.lock", "ahri.json"}));
}

// A folder named ".lumo.lock" cannot be opened as the lock, so opening fails after the path is
// printed. The leftover temporary file stays, since clearing happens only once the lock is held.
TEST_F(SettingsDBTest, ALockFileThatCannotBeOpenedIsAnError) {
  if (windowsHost) {
    GTEST_SKIP() << "the data directory would be the real profile folder";
  }
  testutil::SetEnv("USERNAME", "ahri");
  const fs::path data = dir / "C:/Users/ahri/Documents/LumoData";
  fs::create_directories(data / ".lumo.lock");
  writeFile(data / ".lumo-7-3.tmp", "half a write");
  std::ostringstream out;
  auto created = NewSettingsDB(windowsIdentity, out);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(
      created.error().message.rfind("unable to lock the data directory: open .lumo.lock: ", 0), 0u)
      << created.error().message;
  EXPECT_EQ(out.str(), "C:/Users/ahri/Documents/LumoData\n");
  EXPECT_EQ(listDir(data), (std::set<std::string>{".lumo.lock", ".lumo-7-3.tmp"}));
}

#ifndef _WIN32
// A symbolic link in place of the lock file is refused: its target is neither made
// nor locked, and no leftover file is removed.
TEST_F(SettingsDBTest, ALockFileThatIsASymbolicLinkIsRefused) {
  testutil::SetEnv("USERNAME", "ahri");
  const fs::path data = dir / "C:/Users/ahri/Documents/LumoData";
  struct Case {
    std::string what;
    bool targetExists;
  };
  const Case cases[] = {{"a dangling link", false}, {"a link to a file", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::current_path(dir);
    fs::remove_all(dir / "C:");
    fs::remove(dir / "target");
    fs::create_directories(data);
    if (c.targetExists) {
      writeFile(dir / "target", "");
    }
    fs::create_symlink(dir / "target", data / ".lumo.lock");
    writeFile(data / ".lumo-7-3.tmp", "half a write");
    auto created = testutil::WithinDeadline(testutil::fileCallDeadline, [] {
      std::ostringstream out;
      return NewSettingsDB(windowsIdentity, out);
    });
    ASSERT_TRUE(created.has_value()) << "the store did not open";
    ASSERT_FALSE(created->has_value()) << "opened";
    EXPECT_EQ(created->error().message,
              "unable to lock the data directory: open .lumo.lock: a symbolic link, not a file");
    EXPECT_EQ(fs::exists(dir / "target"), c.targetExists);
    EXPECT_EQ(listDir(data), (std::set<std::string>{".lumo.lock", ".lumo-7-3.tmp"}));
  }
}
#endif

// An empty directory lists no names. The list holds the lower-cased names without ".json", in byte
// order, so "öra", whose first byte is above any ASCII byte, comes after "zed". The file ".json"
// lists as the empty name, and the folder "folder.json" lists as "folder". The lock, temporary and
// non-".json" files, "zed.json.bak", subfolder contents and history/ are all left out.
TEST_F(SettingsDBTest, ListingNamesTheEntryFiles) {
  auto none = db.ListKeyBindings();
  ASSERT_TRUE(none.has_value()) << none.error().message;
  EXPECT_TRUE(none->empty());

  keybindings::KeyBindings kb = bindings(twoBindings);
  for (std::string_view name : {"Zed", "Kai'Sa", "DEFAULT", "Ahri", "Nunu & Willump", "Öra"}) {
    ASSERT_TRUE(db.PutKeyBindings(name, kb).has_value());
  }
  writeFile(dir / ".json", "");
  writeFile(dir / ".lumo.lock", "");
  writeFile(dir / ".lumo-12-3.tmp", twoBindings);
  writeFile(dir / "notes.txt", "");
  writeFile(dir / "zed.json.bak", "");
  writeFile(dir / "json", "");
  fs::create_directory(dir / "static-data");
  writeFile(dir / "static-data" / "champion-15.2.1.json", "{}");
  fs::create_directory(dir / "folder.json");
  // The texts kept for undo are not entries.
  ASSERT_TRUE(db.DeleteKeyBindings("Zed").has_value());
  ASSERT_TRUE(db.PutKeyBindings("Zed", kb).has_value());
  ASSERT_TRUE(fs::is_directory(dir / "history"));
  writeFile(dir / "history" / "lux.json", twoBindings);
  auto names = db.ListKeyBindings();
  ASSERT_TRUE(names.has_value()) << names.error().message;
  // A folder under an entry's name is listed: an entry that cannot be read.
  EXPECT_EQ(*names, (std::vector<std::string>{"", "ahri", "default", "folder", "kai'sa",
                                              "nunu & willump", "zed", "öra"}));
}

// Deleting "KAI'SA" removes kai'sa.json but not kaisa.json, and keeps the removed text under
// history/. Each missing name returns false without error. "kaisa.json" looks for
// "kaisa.json.json", and "" looks for ".json".
TEST_F(SettingsDBTest, DeletionRemovesOneEntryInAnyLetterCase) {
  keybindings::KeyBindings kb = bindings(twoBindings);
  ASSERT_TRUE(db.PutKeyBindings("Kai'Sa", kb).has_value());
  ASSERT_TRUE(db.PutKeyBindings("Kaisa", kb).has_value());
  ASSERT_TRUE(db.PutKeyBindings("default", kb).has_value());

  auto removed = db.DeleteKeyBindings("KAI'SA");
  ASSERT_TRUE(removed.has_value()) << removed.error().message;
  EXPECT_TRUE(*removed);
  EXPECT_EQ(listDir(dir), (std::set<std::string>{"kaisa.json", "default.json", "history"}));
  auto gone = db.GetKeyBindings("Kai'Sa");
  ASSERT_TRUE(gone.has_value()) << gone.error().message;
  EXPECT_FALSE(gone->has_value());

  for (std::string_view missing : {"Kai'Sa", "kaisa.json", "Ahri", ""}) {
    SCOPED_TRACE(missing);
    auto again = db.DeleteKeyBindings(missing);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_FALSE(*again);
  }
  EXPECT_EQ(listDir(dir), (std::set<std::string>{"kaisa.json", "default.json", "history"}));
}

// Refused names give the same error from delete, save and undo, and sub/ahri.json is never
// touched. A folder in an entry's place fails the delete with "is a folder" and stays. The final
// listing has no history/, so no refusal kept anything first.
TEST_F(SettingsDBTest, DeletionRefusesWhatIsNoEntryFile) {
  keybindings::KeyBindings kb = bindings(twoBindings);
  ASSERT_TRUE(db.PutKeyBindings("Ahri", kb).has_value());
  fs::create_directory(dir / "sub");
  writeFile(dir / "sub" / "ahri.json", twoBindings);
  for (std::string_view name : {"../ahri", "sub/ahri", "sub\\ahri", "nul", "c:ahri"}) {
    SCOPED_TRACE(name);
    auto refused = db.DeleteKeyBindings(name);
    ASSERT_FALSE(refused.has_value());
    auto put = db.PutKeyBindings(name, kb);
    ASSERT_FALSE(put.has_value());
    EXPECT_EQ(refused.error(), put.error());
    auto undone = db.UndoKeyBindings(name);
    ASSERT_FALSE(undone.has_value());
    EXPECT_EQ(undone.error(), put.error());
  }
  fs::create_directory(dir / "folder.json");
  auto folder = db.DeleteKeyBindings("Folder");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message,
            "unable to delete champion settings data file: folder.json is a folder");
  EXPECT_TRUE(fs::is_directory(dir / "folder.json"));
  EXPECT_EQ(listDir(dir), (std::set<std::string>{"ahri.json", "sub", "folder.json"}));
  EXPECT_EQ(testutil::ReadFile(dir / "sub" / "ahri.json"), twoBindings);
}

// The file at `path`, or std::nullopt when there is none.
std::optional<std::string> fileText(const fs::path& path) {
  if (!fs::exists(path)) {
    return std::nullopt;
  }
  return testutil::ReadFile(path);
}

// Each change of an entry keeps the text it replaces, byte for byte, and an undo swaps
// the entry with what is kept, so undoing twice steps back and forward again.
TEST_F(SettingsDBTest, ChangesKeepTheEarlierTextAndUndoSwapsBack) {
  const std::string a = textOf(bindings(twoBindings));
  const std::string b = textOf(bindings(otherBindings));
  // A text as an editor might have left it: not as the store writes it.
  const std::string edited = "\xEF\xBB\xBF{ \"GameEvents\": { \"evtCastSpell1\": \"[e]\" } }\n";
  // One byte past the store's entry limit, so the entry cannot be read. A save then drops what was
  // kept instead of keeping the unreadable text.
  const std::string tooLarge(maxEntryBytes + 1, ' ');
  enum Op { PUT, DELETE, UNDO, SET_ENTRY, SET_KEPT };
  struct Step {
    Op op;
    std::string text;  // PUT: the text saved; SET_ENTRY, SET_KEPT: the file's text
    bool result;       // DELETE, UNDO: what the call gives
    std::optional<std::string> entry;
    std::optional<std::string> kept;
  };
  struct Case {
    std::string what;
    std::vector<Step> steps;
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {"a save keeps the text it replaces, byte for byte",
       {{SET_ENTRY, edited, false, edited, none},
        {PUT, b, false, b, edited},
        {UNDO, "", true, edited, b},
        {UNDO, "", true, b, edited}}},
      {"a save that changes nothing keeps the earlier text",
       {{PUT, a, false, a, none},
        {PUT, b, false, b, a},
        {PUT, b, false, b, a},
        {UNDO, "", true, a, b},
        {PUT, a, false, a, b}}},
      {"a delete keeps the text; undo restores it, a second undo deletes again",
       {{PUT, a, false, a, none},
        {DELETE, "", true, none, a},
        {UNDO, "", true, a, ""},
        {UNDO, "", true, none, a},
        {UNDO, "", true, a, ""}}},
      {"a save where there was no entry makes the kept text the missing entry",
       {{PUT, a, false, a, none},
        {DELETE, "", true, none, a},
        {PUT, b, false, b, ""},
        {UNDO, "", true, none, b},
        {UNDO, "", true, b, ""}}},
      {"nothing kept: nothing to put back",
       {{UNDO, "", false, none, none}, {PUT, a, false, a, none}, {UNDO, "", false, a, none}}},
      {"an empty kept text while there is no entry: nothing to put back",
       {{SET_KEPT, "", false, none, ""}, {UNDO, "", false, none, ""}}},
      {"an empty entry file is no entry",
       {{SET_ENTRY, "", false, "", none},
        {PUT, a, false, a, none},
        {SET_ENTRY, "", false, "", none},
        {DELETE, "", true, none, none}}},
      {"an entry that cannot be read is not kept, and what was kept goes",
       {{PUT, a, false, a, none},
        {PUT, b, false, b, a},
        {SET_ENTRY, tooLarge, false, tooLarge, a},
        {PUT, a, false, a, none}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearDir(dir);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      // Traces the step index, so a failure names both the case and the step.
      SCOPED_TRACE(i);
      switch (step.op) {
        case PUT: {
          auto put = db.PutKeyBindings("Ahri", bindings(step.text));
          ASSERT_TRUE(put.has_value()) << put.error().message;
          break;
        }
        case DELETE: {
          auto removed = db.DeleteKeyBindings("AHRI");
          ASSERT_TRUE(removed.has_value()) << removed.error().message;
          EXPECT_EQ(*removed, step.result);
          break;
        }
        case UNDO: {
          auto undone = db.UndoKeyBindings("ahri");
          ASSERT_TRUE(undone.has_value()) << undone.error().message;
          EXPECT_EQ(*undone, step.result);
          break;
        }
        case SET_ENTRY:
          writeFile(dir / "ahri.json", step.text);
          break;
        case SET_KEPT:
          fs::create_directory(dir / "history");
          writeFile(dir / "history" / "ahri.json", step.text);
          break;
      }
      EXPECT_EQ(fileText(dir / "ahri.json"), step.entry);
      EXPECT_EQ(fileText(dir / "history" / "ahri.json"), step.kept);
    }
    // Only the entry and the folder of kept texts: no temporary file is left.
    for (const fs::path& folder : {dir, dir / "history"}) {
      if (fs::exists(folder)) {
        for (const std::string& name : listDir(folder)) {
          EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        }
      }
    }
  }
}

// The earlier text is kept before the entry changes: when it cannot be kept, the save
// or the delete fails in the player's terms and the entry stays as it was.
TEST_F(SettingsDBTest, AnEarlierTextThatCannotBeKeptStopsTheChange) {
  const std::string a = textOf(bindings(twoBindings));
  ASSERT_TRUE(db.PutKeyBindings("Ahri", bindings(twoBindings)).has_value());
  // A file where the folder should be.
  writeFile(dir / "history", "not a folder");
  auto put = db.PutKeyBindings("Ahri", bindings(otherBindings));
  ASSERT_FALSE(put.has_value());
  const std::string notSaved = "Key bindings for \"Ahri\" not saved: keep history/ahri.json: ";
  EXPECT_EQ(put.error().message.substr(0, notSaved.size()), notSaved) << put.error().message;
  auto removed = db.DeleteKeyBindings("Ahri");
  ASSERT_FALSE(removed.has_value());
  const std::string notDeleted =
      "unable to delete champion settings data file: keep history/ahri.json: ";
  EXPECT_EQ(removed.error().message.substr(0, notDeleted.size()), notDeleted)
      << removed.error().message;
  EXPECT_EQ(testutil::ReadFile(dir / "ahri.json"), a);
  EXPECT_EQ(listDir(dir), (std::set<std::string>{"ahri.json", "history"}));
}

// An entry that cannot be replaced (a folder in its place; on Windows, a read-only file,
// which a rename may not replace): a save, a delete and an undo fail, and the entry and
// its kept text both hold what they held before. Where the platform lets a read-only
// file be replaced, the change is made whole instead.
TEST_F(SettingsDBTest, AnEntryThatCannotBeReplacedChangesNothing) {
  const std::string a = textOf(bindings(twoBindings));
  const std::string b = textOf(bindings(otherBindings));
  enum Op { SAVE, DELETE, UNDO };
  // Every operation is tried against a folder and against a read-only file in the entry's place,
  // with `b` kept beforehand. The trace shows the operation as its number: 0 for save, 1 for
  // delete, 2 for undo.
  for (bool folder : {true, false}) {
    for (Op op : {SAVE, DELETE, UNDO}) {
      SCOPED_TRACE(std::string(folder ? "a folder" : "a read-only file") + " " +
                   std::to_string(op));
      // Write permission is restored before clearing, so a host that refuses to delete read-only
      // files can still clear the directory.
      if (fs::exists(dir / "ahri.json")) {
        fs::permissions(dir / "ahri.json", fs::perms::owner_write, fs::perm_options::add);
      }
      clearDir(dir);
      fs::create_directory(dir / "history");
      writeFile(dir / "history" / "ahri.json", b);
      if (folder) {
        fs::create_directory(dir / "ahri.json");
      } else {
        writeFile(dir / "ahri.json", a);
        fs::permissions(dir / "ahri.json",
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
      }
      std::optional<std::string> error;
      switch (op) {
        case SAVE:
          if (auto put = db.PutKeyBindings("Ahri", bindings(otherBindings)); !put) {
            error = put.error().message;
          }
          break;
        case DELETE:
          if (auto removed = db.DeleteKeyBindings("Ahri"); !removed) {
            error = removed.error().message;
          }
          break;
        case UNDO:
          if (auto undone = db.UndoKeyBindings("Ahri"); !undone) {
            error = undone.error().message;
          }
          break;
      }
      std::optional<std::string> entry = fs::is_directory(dir / "ahri.json")
                                             ? std::optional<std::string>("<folder>")
                                             : fileText(dir / "ahri.json");
      std::optional<std::string> kept = fileText(dir / "history" / "ahri.json");
      // The folder case always fails; the read-only case may or may not. On failure the message
      // prefix matches the operation and both files are unchanged. On success the change is whole.
      // A save leaves entry `b` and keeps `a`. A delete removes the entry and keeps `a`. An undo
      // swaps them: entry `b`, kept `a`.
      if (folder || error) {
        ASSERT_TRUE(error.has_value());
        const char* start = op == SAVE     ? "Key bindings for \"Ahri\" not saved: "
                            : op == DELETE ? "unable to delete champion settings data file: "
                                           : "Key bindings for \"Ahri\" not put back: ";
        EXPECT_TRUE(error->starts_with(start)) << *error;
        EXPECT_EQ(entry, folder ? std::optional<std::string>("<folder>") : a);
        EXPECT_EQ(kept, b);
      } else {
        // Replaced whole: the earlier text kept (for an undo, the two swapped).
        EXPECT_EQ(entry, op == DELETE ? std::nullopt : std::optional<std::string>(b));
        EXPECT_EQ(kept, a);
      }
      if (windowsHost && !folder && op == DELETE) {
        // Windows refuses to remove a read-only file (whether a rename may replace one
        // differs between its versions and Wine).
        EXPECT_TRUE(error.has_value());
      }
      for (const fs::path& f : {dir, dir / "history"}) {
        for (const std::string& name : listDir(f)) {
          EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        }
      }
    }
  }
  // The last case leaves a read-only entry, so write permission is restored for the fixture's
  // cleanup.
  if (fs::exists(dir / "ahri.json")) {
    fs::permissions(dir / "ahri.json", fs::perms::owner_write, fs::perm_options::add);
  }
}

// A folder as the kept text fails the undo before anything changes. A folder as the entry fails it
// when putting back, and the kept text is left as it was.
TEST_F(SettingsDBTest, UndoFailuresNameTheEntry) {
  fs::create_directories(dir / "history" / "zed.json");
  auto kept = db.UndoKeyBindings("Zed");
  ASSERT_FALSE(kept.has_value());
  EXPECT_EQ(kept.error().message,
            "The earlier version of \"Zed\" cannot be read (read history/zed.json: not a regular "
            "file). Nothing changed.");

  fs::create_directory(dir / "ahri.json");
  writeFile(dir / "history" / "ahri.json", twoBindings);
  auto entry = db.UndoKeyBindings("Ahri");
  ASSERT_FALSE(entry.has_value());
  EXPECT_EQ(entry.error().message,
            "Key bindings for \"Ahri\" not put back: read ahri.json: not a regular file");
  EXPECT_EQ(testutil::ReadFile(dir / "history" / "ahri.json"), twoBindings);
}

// Writes of kept texts that an earlier process left half done go at the start, as in
// the data directory itself; nothing else there is touched.
TEST_F(SettingsDBTest, LeftoversInTheHistoryFolderGoAtStart) {
  if (windowsHost) {
    GTEST_SKIP() << "the data directory would be the real profile folder";
  }
  testutil::SetEnv("USERNAME", "ahri");
  const fs::path data = dir / "C:/Users/ahri/Documents/LumoData";
  fs::create_directories(data / "history" / "sub");
  writeFile(data / "history" / ".lumo-7-3.tmp", "half a write");
  writeFile(data / "history" / ".lumo-12-0.tmp", "half a write");
  writeFile(data / "history" / "ahri.json", twoBindings);
  writeFile(data / "history" / ".lumo-notes.tmp", "the user's own file");
  writeFile(data / "history" / "sub" / ".lumo-1-1.tmp", "not the program's folder");
  std::ostringstream out;
  auto opened = NewSettingsDB(windowsIdentity, out);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  ASSERT_TRUE(opened->has_value());
  EXPECT_EQ(listDir(data / "history"),
            (std::set<std::string>{"ahri.json", ".lumo-notes.tmp", "sub"}));
  EXPECT_EQ(listDir(data / "history" / "sub"), std::set<std::string>{".lumo-1-1.tmp"});
}

}  // namespace
}  // namespace lumo::settingsdb
