#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/fs.h>

#include "keybindings/keybindings.h"
#include "settingsdb/settingsdb.h"
#include "testutil/testutil.h"

namespace lumo::settingsdb {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Runs each test in a fresh working directory with a known umask, and gives back
// the old directory, umask and USERNAME afterwards.
class SettingsDBPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd = fs::current_path();
    oldMask = ::umask(022);
    auto made = testutil::NewTempDir();
    ASSERT_TRUE(made.has_value()) << made.error().message;
    tempDir.emplace(std::move(*made));
    dir = tempDir->Path();
    fs::current_path(dir);
  }

  void TearDown() override {
    fs::current_path(oldCwd);
    ::umask(oldMask);
    tempDir.reset();
  }

  fs::path oldCwd;
  mode_t oldMask = 0;
  testutil::ScopedEnv user{"USERNAME"};
  std::optional<testutil::TempDir> tempDir;
  fs::path dir;
};

TEST_F(SettingsDBPosixTest, NewEntriesAndDirectoriesGetTheirPermissions) {
  struct Case {
    mode_t mask;
    mode_t dirMode;
    mode_t fileMode;
  };
  const Case cases[] = {{022, 0755, 0644}, {002, 0755, 0644}, {077, 0700, 0600}, {0, 0755, 0644}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    fs::current_path(dir);
    fs::remove_all("C:");
    ::umask(c.mask);
    testutil::SetEnv("USERNAME", "ahri");
    std::ostringstream out;
    auto db = NewSettingsDB(opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"), out);
    ASSERT_TRUE(db.has_value()) << db.error().message;
    ASSERT_TRUE(db->has_value());
    for (const char* made : {"C:", "C:/Users", "C:/Users/ahri", "C:/Users/ahri/Documents",
                             "C:/Users/ahri/Documents/LumoData"}) {
      SCOPED_TRACE(made);
      EXPECT_EQ(modeOf(dir / made), c.dirMode);
    }
    auto kb = keybindings::ReadKeyBindings(R"({"GameEvents":{"evtCastSpell1":"[q]"}})",
                                           json::Extent_WHOLE);
    ASSERT_TRUE(kb.has_value()) << kb.error().message;
    ASSERT_TRUE((*db)->PutKeyBindings("Ahri", *kb).has_value());
    EXPECT_EQ(modeOf("ahri.json"), c.fileMode);
  }
}

TEST_F(SettingsDBPosixTest, ExistingDirectoryKeepsItsPermissions) {
  testutil::SetEnv("USERNAME", "ahri");
  fs::create_directories("C:/Users/ahri/Documents/LumoData");
  ::chmod("C:/Users/ahri/Documents/LumoData", 0711);
  std::ostringstream out;
  auto db = NewSettingsDB(opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"), out);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  ASSERT_TRUE(db->has_value());
  EXPECT_EQ(modeOf(dir / "C:/Users/ahri/Documents/LumoData"), 0711u);
}

// The file size limit stops the temporary file's text part way, so the write fails
// after the temporary file was made and before its rename. The earlier text, shorter,
// is kept first.
TEST_F(SettingsDBPosixTest, AWriteThatFailsBeforeItsRenameLeavesTheEntryAsItWas) {
  SettingsDB db(dir.string(), opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"));
  auto first =
      keybindings::ReadKeyBindings(R"({"GameEvents":{"evtCastSpell1":"[q]"}})", json::Extent_WHOLE);
  auto second = keybindings::ReadKeyBindings(
      R"({"GameEvents":{"evtCastSpell1":"[w]","evtCastSpell2":"[e]"}})", json::Extent_WHOLE);
  ASSERT_TRUE(first.has_value() && second.has_value());
  ASSERT_TRUE(db.PutKeyBindings("Ahri", *first).has_value());
  auto readEntry = [] {
    std::ifstream in("ahri.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = readEntry();

  struct rlimit oldLimit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
  struct rlimit small = oldLimit;
  small.rlim_cur = before.size();
  // Past the limit a write fails with EFBIG instead of ending the process.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto put = db.PutKeyBindings("Ahri", *second);
  ::setrlimit(RLIMIT_FSIZE, &oldLimit);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(put.has_value());
  // The entry is named in the user's terms, never the temporary file.
  EXPECT_EQ(put.error().message, "Key bindings for \"Ahri\" not saved: File too large");
  EXPECT_EQ(readEntry(), before);
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  // The new text is written before anything changes: nothing was kept either.
  EXPECT_EQ(names, (std::set<std::string>{"ahri.json"}));
}

// A process ended in the middle of a change (here by the file size limit, whose signal
// ends it in the middle of a write) leaves the entry and its kept text each whole, and
// never loses the text the entry had before the change: every text is written before
// either file changes, so here nothing changed at all.
TEST_F(SettingsDBPosixTest, AProcessEndedInTheMiddleOfAChangeLeavesBothWhole) {
  SettingsDB db(dir.string(), opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"));
  auto shortKb =
      keybindings::ReadKeyBindings(R"({"GameEvents":{"evtCastSpell1":"[q]"}})", json::Extent_WHOLE);
  auto longKb = keybindings::ReadKeyBindings(
      R"({"GameEvents":{"evtCastSpell1":"[Shift][q]","evtCastSpell2":"[Shift][w]",)"
      R"("evtCastSpell3":"[Shift][e]","evtCastSpell4":"[Shift][r]"}})",
      json::Extent_WHOLE);
  ASSERT_TRUE(shortKb.has_value() && longKb.has_value());
  const std::string shortText = keybindings::WriteKeyBindings(*shortKb);
  const std::string longText = keybindings::WriteKeyBindings(*longKb);
  // Every write of the short text fits under the limit; every write of the long one
  // ends the process part way.
  const rlim_t limit = shortText.size();
  ASSERT_GT(longText.size(), limit);

  enum Op { PUT_SHORT, PUT_LONG, DELETE, UNDO };
  struct Case {
    std::string what;
    std::string entry;
    std::optional<std::string> kept;
    Op op;
    std::optional<std::string> wantEntry;
    std::optional<std::string> wantKept;
  };
  const Case cases[] = {
      {"ended while keeping the earlier text of a save", longText, std::nullopt, PUT_SHORT,
       longText, std::nullopt},
      {"ended while saving", shortText, std::nullopt, PUT_LONG, shortText, std::nullopt},
      {"ended while keeping the text of a delete", longText, shortText, DELETE, longText,
       shortText},
      {"ended while putting the kept text back", shortText, longText, UNDO, shortText, longText},
      {"ended while keeping the replaced text of an undo", longText, shortText, UNDO, longText,
       shortText},
  };
  auto fileText = [](const char* name) -> std::optional<std::string> {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
      return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("history");
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      fs::remove(e.path());
    }
    std::ofstream("ahri.json", std::ios::binary) << c.entry;
    if (c.kept) {
      fs::create_directory("history");
      std::ofstream("history/ahri.json", std::ios::binary) << *c.kept;
    }
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      struct rlimit noCore = {0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      struct rlimit small = {limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &small);
      std::signal(SIGXFSZ, SIG_DFL);
      switch (c.op) {
        case PUT_SHORT:
          (void)db.PutKeyBindings("Ahri", *shortKb);
          break;
        case PUT_LONG:
          (void)db.PutKeyBindings("Ahri", *longKb);
          break;
        case DELETE:
          (void)db.DeleteKeyBindings("Ahri");
          break;
        case UNDO:
          (void)db.UndoKeyBindings("Ahri");
          break;
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the change ran to its end: " << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(fileText("ahri.json"), c.wantEntry);
    EXPECT_EQ(fileText("history/ahri.json"), c.wantKept);
  }
}

// Makes permissions bind a process running as root too: drops the capabilities that
// pass over them. Gives whether it worked.
bool dropPermissionOverrides() {
  if (::geteuid() != 0) {
    return true;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) {
    return false;
  }
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

// Sets or clears the immutable flag of `path`; false where the file system or the
// process's rights do not allow it.
bool setImmutable(const fs::path& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

std::optional<std::string> textAt(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) {
    return fs::exists(fs::symlink_status(path, ec)) ? std::optional<std::string>("<not a file>")
                                                    : std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every change, crossed with every write that can fail on a player's machine: when any
// write fails, the entry and its kept text both hold exactly what they held before, and
// the answer is the failure. Each change runs in a child process, where a file size
// limit or dropped rights touch nothing else.
TEST_F(SettingsDBPosixTest, AChangeThatCannotBeMadeWholeChangesNothing) {
  SettingsDB db(dir.string(), opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"));
  auto read = [](std::string_view json) {
    auto kb = keybindings::ReadKeyBindings(json, json::Extent_WHOLE);
    EXPECT_TRUE(kb.has_value());
    return kb ? *kb : keybindings::KeyBindings{};
  };
  const keybindings::KeyBindings shortKb = read(R"({"GameEvents":{"evtCastSpell1":"[q]"}})");
  const keybindings::KeyBindings longKb =
      read(R"({"GameEvents":{"evtCastSpell1":"[Shift][q]","evtCastSpell2":"[Shift][w]",)"
           R"("evtCastSpell3":"[Shift][e]","evtCastSpell4":"[Shift][r]"}})");
  const keybindings::KeyBindings otherKb = read(R"({"GameEvents":{"evtCastSpell1":"[e]"}})");
  const std::string shortText = keybindings::WriteKeyBindings(shortKb);
  const std::string longText = keybindings::WriteKeyBindings(longKb);
  const std::string otherText = keybindings::WriteKeyBindings(otherKb);
  ASSERT_EQ(shortText.size(), otherText.size());
  ASSERT_LT(shortText.size(), longText.size());

  // The console's save and the after-game save are the same store call.
  enum Op { SAVE, DELETE, UNDO };
  enum Fault {
    READ_ONLY_FOLDER,   // the data directory
    READ_ONLY_HISTORY,  // the folder of kept texts
    IMMUTABLE_ENTRY,
    FOLDER_ENTRY,   // a folder where the entry should be
    FOLDER_KEPT,    // a folder where the kept text should be
    FULL_FOR_LONG,  // a file size limit that the long text passes
  };
  struct Case {
    std::string what;
    Op op;
    std::optional<std::string> entry;  // before, and so after
    std::optional<std::string> kept;   // before, and so after
    Fault fault;
    std::string answer;  // the start of the answer
    const keybindings::KeyBindings* saved;
  };
  const std::string notSaved = "Key bindings for \"Ahri\" not saved: ";
  const std::string notDeleted = "unable to delete champion settings data file: ";
  const std::string notPutBack = "Key bindings for \"Ahri\" not put back: ";
  const std::string denied = "Permission denied";
  const std::string keepDenied = "keep history/ahri.json: Permission denied";
  std::vector<Case> cases;
  struct Change {
    std::string what;
    Op op;
    std::optional<std::string> entry;
    std::optional<std::string> kept;
    std::string answer;
    const keybindings::KeyBindings* saved = nullptr;  // SAVE: what is saved
  };
  const Change changes[] = {
      {"a save", SAVE, otherText, shortText, notSaved, &shortKb},
      {"a save over no entry", SAVE, std::nullopt, shortText, notSaved, &otherKb},
      {"a save of a longer text", SAVE, shortText, otherText, notSaved, &longKb},
      {"a delete", DELETE, otherText, shortText, notDeleted},
      {"an undo of a save", UNDO, otherText, shortText, notPutBack},
      {"an undo of a delete", UNDO, std::nullopt, shortText, notPutBack},
      {"an undo to no entry", UNDO, otherText, "", notPutBack},
      {"an undo to a longer text", UNDO, shortText, longText, notPutBack},
      {"an undo that keeps a longer text", UNDO, longText, shortText, notPutBack},
  };
  for (const Change& ch : changes) {
    for (Fault f : {READ_ONLY_FOLDER, READ_ONLY_HISTORY, IMMUTABLE_ENTRY, FOLDER_ENTRY, FOLDER_KEPT,
                    FULL_FOR_LONG}) {
      std::string what = ch.what;
      std::optional<std::string> entry = ch.entry;
      std::optional<std::string> kept = ch.kept;
      switch (f) {
        case READ_ONLY_FOLDER:
          what += " in a read-only data directory";
          break;
        case READ_ONLY_HISTORY:
          what += " with a read-only folder of kept texts";
          break;
        case IMMUTABLE_ENTRY:
          if (!entry) {
            continue;
          }
          what += " over an immutable entry";
          break;
        case FOLDER_ENTRY:
          what += " with a folder in place of the entry";
          entry = "<not a file>";
          break;
        case FOLDER_KEPT:
          what += " with a folder in place of the kept text";
          kept = "<not a file>";
          break;
        case FULL_FOR_LONG: {
          // Only where a change writes the long text.
          bool writesLong = (ch.op == SAVE && ch.entry == shortText) ||
                            (ch.op == UNDO && (ch.kept == longText || ch.entry == longText));
          if (!writesLong) {
            continue;
          }
          what += " on a full disk";
          break;
        }
      }
      if (ch.op == DELETE && f == FOLDER_ENTRY) {
        continue;  // refused before anything is looked at; another test has it
      }
      std::string answer = ch.answer;
      if (ch.op == UNDO && f == FOLDER_KEPT) {
        answer = "The earlier version of \"Ahri\" cannot be read (";
      }
      cases.push_back(Case{what, ch.op, entry, kept, f, answer, ch.saved});
    }
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    if (fs::exists(dir / "history")) {
      fs::permissions(dir / "history", fs::perms::owner_all, fs::perm_options::add);
    }
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      fs::remove_all(e.path());
    }
    fs::create_directory(dir / "history");
    if (c.entry == "<not a file>") {
      fs::create_directory(dir / "ahri.json");
    } else if (c.entry) {
      std::ofstream(dir / "ahri.json", std::ios::binary) << *c.entry;
    }
    if (c.kept == "<not a file>") {
      fs::create_directory(dir / "history" / "ahri.json");
    } else if (c.kept) {
      std::ofstream(dir / "history" / "ahri.json", std::ios::binary) << *c.kept;
    }
    bool immutable = false;
    if (c.fault == IMMUTABLE_ENTRY) {
      immutable = setImmutable(dir / "ahri.json", true);
      if (!immutable) {
        std::cout << "skipped: " << c.what << ": no immutable files here\n";
        continue;
      }
    }
    if (c.fault == READ_ONLY_FOLDER) {
      fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
    }
    if (c.fault == READ_ONLY_HISTORY) {
      fs::permissions(dir / "history", fs::perms::owner_write, fs::perm_options::remove);
    }
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(channel[0]);
      std::string answer;
      if (!dropPermissionOverrides()) {
        answer = "capabilities could not be dropped";
      } else {
        if (c.fault == FULL_FOR_LONG) {
          struct rlimit small = {shortText.size(), shortText.size()};
          ::setrlimit(RLIMIT_FSIZE, &small);
          std::signal(SIGXFSZ, SIG_IGN);
        }
        std::optional<Error> error;
        switch (c.op) {
          case SAVE: {
            auto put = db.PutKeyBindings("Ahri", *c.saved);
            if (!put) {
              error = put.error();
            }
            break;
          }
          case DELETE: {
            auto removed = db.DeleteKeyBindings("Ahri");
            if (!removed) {
              error = removed.error();
            }
            break;
          }
          case UNDO: {
            auto undone = db.UndoKeyBindings("Ahri");
            if (!undone) {
              error = undone.error();
            }
            break;
          }
        }
        answer = error ? error->message : "done";
      }
      (void)!::write(channel[1], answer.data(), answer.size());
      ::_exit(0);
    }
    ::close(channel[1]);
    std::string answer;
    char buf[4096];
    for (ssize_t n; (n = ::read(channel[0], buf, sizeof buf)) > 0;) {
      answer.append(buf, static_cast<size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (immutable) {
      setImmutable(dir / "ahri.json", false);
    }
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::permissions(dir / "history", fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << answer;
    EXPECT_EQ(textAt(dir / "ahri.json"), c.entry);
    EXPECT_EQ(textAt(dir / "history" / "ahri.json"), c.kept);
    // No temporary file is left behind.
    for (const fs::path& folder : {dir, dir / "history"}) {
      for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        EXPECT_EQ(e.path().filename().string().find(".lumo-"), std::string::npos) << e.path();
      }
    }
  }
}

// The folder of kept texts is never reached through a symbolic link, and nothing is
// written outside the data directory; a file or a FIFO in its place is refused too.
TEST_F(SettingsDBPosixTest, AHistoryThatIsNoFolderIsRefused) {
  const fs::path data = dir / "data";
  const fs::path outside = dir / "outside";
  SettingsDB db(data.string(), opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"));
  auto kb =
      keybindings::ReadKeyBindings(R"({"GameEvents":{"evtCastSpell1":"[q]"}})", json::Extent_WHOLE);
  ASSERT_TRUE(kb.has_value());
  const std::string earlier = R"({"GameEvents":{"evtCastSpell1":"[w]"}})";
  struct Case {
    std::string what;
    std::function<void()> make;
    std::string reason;
  };
  const Case cases[] = {
      {"a link to an outside folder",
       [&] { fs::create_directory_symlink(outside, data / "history"); },
       "history is a symbolic link, not a folder"},
      {"a link to nothing",
       [&] { fs::create_directory_symlink(dir / "nowhere", data / "history"); },
       "history is a symbolic link, not a folder"},
      {"a file", [&] { std::ofstream(data / "history") << "x"; }, "history is not a folder"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo((data / "history").c_str(), 0644), 0); },
       "history is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::current_path(dir);
    fs::remove_all(data);
    fs::remove_all(outside);
    fs::create_directory(data);
    fs::create_directory(outside);
    std::ofstream(outside / "ahri.json", std::ios::binary) << earlier;
    fs::current_path(data);
    std::ofstream("ahri.json", std::ios::binary) << earlier;
    c.make();
    auto put = db.PutKeyBindings("Ahri", *kb);
    ASSERT_FALSE(put.has_value());
    EXPECT_EQ(put.error().message,
              "Key bindings for \"Ahri\" not saved: keep history/ahri.json: " + c.reason);
    auto removed = db.DeleteKeyBindings("Ahri");
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().message,
              "unable to delete champion settings data file: keep history/ahri.json: " + c.reason);
    auto undone = db.UndoKeyBindings("Ahri");
    ASSERT_FALSE(undone.has_value());
    EXPECT_EQ(undone.error().message, "Key bindings for \"Ahri\" not put back: " + c.reason);
    EXPECT_EQ(textAt("ahri.json"), earlier);
    // Nothing was written outside, and nothing made there.
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(outside)) {
      names.insert(e.path().filename().string());
    }
    EXPECT_EQ(names, std::set<std::string>{"ahri.json"});
    EXPECT_EQ(textAt(outside / "ahri.json"), earlier);
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
  }
  fs::current_path(dir);
}

// Only a kept text that reads as key bindings is put back: not a binary file, not a link
// to a file outside; nothing changes then.
TEST_F(SettingsDBPosixTest, AKeptTextThatIsNotKeyBindingsIsNotPutBack) {
  SettingsDB db(dir.string(), opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"));
  const std::string entry = R"({"GameEvents":{"evtCastSpell1":"[q]"}})";
  const std::string outsideText = R"({"GameEvents":{"evtCastSpell1":"[w]"}})";
  struct Case {
    std::string what;
    std::function<void()> make;
    std::string reason;
  };
  const Case cases[] = {
      {"a binary file",
       [] {
         std::ofstream("history/ahri.json", std::ios::binary) << std::string(
             "\x7f"
             "ELF\0\1",
             6);
       },
       "history/ahri.json: json: "},
      {"JSON that is not key bindings",
       [] { std::ofstream("history/ahri.json", std::ios::binary) << "[1,2]"; },
       "history/ahri.json: json: "},
      {"a link to an outside file",
       [&] { fs::create_symlink(dir / "outside.json.txt", "history/ahri.json"); },
       "read history/ahri.json: a symbolic link, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      fs::remove_all(e.path());
    }
    std::ofstream("outside.json.txt", std::ios::binary) << outsideText;
    std::ofstream("ahri.json", std::ios::binary) << entry;
    fs::create_directory("history");
    c.make();
    std::string keptBefore = *textAt("history/ahri.json");
    auto undone = db.UndoKeyBindings("Ahri");
    ASSERT_FALSE(undone.has_value());
    const std::string start = "The earlier version of \"Ahri\" cannot be read (" + c.reason;
    EXPECT_EQ(undone.error().message.substr(0, start.size()), start) << undone.error().message;
    EXPECT_TRUE(undone.error().message.ends_with("). Nothing changed.")) << undone.error().message;
    EXPECT_EQ(textAt("ahri.json"), entry);
    EXPECT_EQ(textAt("outside.json.txt"), outsideText);
    EXPECT_EQ(textAt("history/ahri.json"), keptBefore);
  }
}

// A change moves whatever stands under a kept text's name aside in history/ under a
// temporary name; a process ended before it removed that leaves it there. The sweep at
// start removes it whatever it is, a symbolic link itself and never its target. In the
// data directory itself, where only written texts lie, a link under such a name stays.
TEST_F(SettingsDBPosixTest, WhatAChangeMovedAsideGoesAtStart) {
  testutil::SetEnv("USERNAME", "ahri");
  const fs::path data = dir / "C:/Users/ahri/Documents/LumoData";
  fs::create_directories(data / "history");
  std::ofstream(dir / "outside.json") << "not the store's";
  fs::create_symlink(dir / "outside.json", data / "history" / ".lumo-7-1.tmp");
  ASSERT_EQ(::mkfifo((data / "history" / ".lumo-7-2.tmp").c_str(), 0644), 0);
  std::ofstream(data / "history" / ".lumo-7-3.tmp") << "a kept text moved aside";
  fs::create_symlink(dir / "outside.json", data / ".lumo-7-4.tmp");
  std::ostringstream out;
  auto db = NewSettingsDB(opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"), out);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  ASSERT_TRUE(db->has_value());
  auto names = [](const fs::path& folder) {
    std::set<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      found.insert(e.path().filename().string());
    }
    return found;
  };
  EXPECT_EQ(names(data / "history"), std::set<std::string>{});
  EXPECT_EQ(names(data), (std::set<std::string>{".lumo.lock", ".lumo-7-4.tmp", "history"}));
  std::ifstream outside(dir / "outside.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outside), {}), "not the store's");
}

}  // namespace
}  // namespace lumo::settingsdb
