#include "opsys/files.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "testutil/deadline.h"
#include "testutil/fixtures.h"
#include "testutil/testutil.h"
#include "testutil/workdir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/ioctl.h>

#include <linux/fs.h>
#endif

namespace lumo::opsys {
namespace {

namespace fs = std::filesystem;

std::set<std::string> listTree(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    names.insert(fs::relative(e.path(), dir).generic_string());
  }
  return names;
}

// An entry of ListFolder: its name, its own type and what it leads to.
using Listed = std::tuple<std::string, int, int>;

// ListFolder of the working directory, in any order; an empty set when it fails.
std::set<Listed> workingDirectoryEntries() {
  std::set<Listed> entries;
  auto listed = ListFolder(".");
  EXPECT_TRUE(listed.has_value() && listed->has_value());
  if (listed && *listed) {
    for (const FolderEntry& e : **listed) {
      entries.insert({e.name, e.type, e.target});
    }
  }
  return entries;
}

// Runs each test in a fresh temporary directory made the working directory.
class FilesTest : public testutil::InTempDirTest {};

TEST_F(FilesTest, LeftoverTempFilesAreRemovedAndNothingElse) {
  const char* const files[] = {
      ".lumo-4242-0.tmp", ".lumo-7-12.tmp", ".lumo-.tmp",         "ahri.json",
      ".lumo.lock",       "lumo-1-0.tmp",   ".lumo-1-0.tmp.json", "static-data/.lumo-1-0.tmp",
      ".lumo-notes.tmp",  ".lumo-1-x.tmp"};
  fs::create_directory(dir / "static-data");
  fs::create_directory(dir / ".lumo-dir.tmp");
  for (const char* name : files) {
    std::ofstream(dir / name) << "text";
  }
  auto removed = RemoveLeftoverTempFiles();
  ASSERT_TRUE(removed.has_value()) << removed.error().message;
  EXPECT_EQ(listTree(dir),
            (std::set<std::string>{"ahri.json", ".lumo.lock", "lumo-1-0.tmp", ".lumo-1-0.tmp.json",
                                   "static-data", "static-data/.lumo-1-0.tmp", ".lumo-dir.tmp",
                                   ".lumo-notes.tmp", ".lumo-.tmp", ".lumo-1-x.tmp"}));
}

// The names the program gives its temporary files are exactly the names it removes.
TEST(TempFileNameTest, TheProgramsOwnNamesAndNoOthers) {
  const std::pair<unsigned long long, unsigned long long> made[] = {
      {0, 0}, {1, 2}, {4242, 17}, {~0ull, ~0ull}};
  for (const auto& [pid, n] : made) {
    std::string name = TempFileName(pid, n);
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsTempFileName(name));
    EXPECT_FALSE(name.ends_with(".json"));
  }
  EXPECT_EQ(TempFileName(4242, 17), ".lumo-4242-17.tmp");
  const char* const others[] = {".lumo-notes.tmp",    ".lumo-.tmp",
                                ".lumo-1-.tmp",       ".lumo--1.tmp",
                                ".lumo-1-2.tmp.json", ".lumo-1-2-3.tmp",
                                "lumo-1-2.tmp",       ".lumo-1-2.TMP",
                                ".lumo-1x-2.tmp",     ".lumo-1-2.tmpx",
                                ".lumo-+1-2.tmp",     "x.lumo-1-2.tmp",
                                ".lumo- 1-2.tmp",     ""};
  for (const char* name : others) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsTempFileName(name));
  }
}

// A number in a temporary name is taken only as TempFileName writes it, so that the
// sweep never removes a name that no write of the program made.
TEST_F(FilesTest, OnlyNamesTheWriterSpellsAreLeftovers) {
  const char* const notMade[] = {".lumo-01-2.tmp", ".lumo-1-00.tmp", ".lumo-00-0.tmp",
                                 ".lumo-18446744073709551616-0.tmp",
                                 ".lumo-1-99999999999999999999.tmp"};
  for (const char* name : notMade) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsTempFileName(name));
    std::ofstream(dir / name) << "the user's own file";
  }
  EXPECT_TRUE(IsTempFileName(".lumo-18446744073709551615-0.tmp"));
  std::ofstream(dir / ".lumo-18446744073709551615-0.tmp") << "half a write";
  std::ofstream(dir / ".lumo-0-10.tmp") << "half a write";
  ASSERT_TRUE(RemoveLeftoverTempFiles().has_value());
  EXPECT_EQ(listTree(dir), std::set<std::string>(std::begin(notMade), std::end(notMade)));
}

// A folder's entries, each with its own type and what it leads to, names as UTF-8; and
// removal of a file, a link itself or an empty folder.
TEST_F(FilesTest, FoldersAreListedMadeAndEmptied) {
  fs::create_directory(dir / "sub");
  std::ofstream(dir / u8"kaï'sa.json") << "{}";
  auto missing = ListFolder("nowhere");
  ASSERT_TRUE(missing.has_value()) << missing.error().message;
  EXPECT_FALSE(missing->has_value());
  EXPECT_EQ(workingDirectoryEntries(),
            (std::set<Listed>{{"sub", FileType_FOLDER, FileType_FOLDER},
                              {"kaï'sa.json", FileType_REGULAR, FileType_REGULAR}}));
  EXPECT_EQ(TypeOf("kaï'sa.json"), FileType_REGULAR);
  EXPECT_EQ(TypeOf("sub/none/x"), FileType_MISSING);
  EXPECT_EQ(TargetTypeOf("sub"), FileType_FOLDER);

  ASSERT_TRUE(MakeFolders("made/ïnner").has_value());
  EXPECT_EQ(TypeOf("made/ïnner"), FileType_FOLDER);
  ASSERT_TRUE(MakeFolders("made/ïnner").has_value());
  auto blocked = MakeFolders("kaï'sa.json/below");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(blocked.error().message.starts_with("mkdir kaï'sa.json: "))
      << blocked.error().message;

  ASSERT_TRUE(RemoveFile("kaï'sa.json").has_value());
  ASSERT_TRUE(RemoveFile("kaï'sa.json").has_value());
  EXPECT_FALSE(RemoveFile("made").has_value());
  ASSERT_TRUE(RemoveFile("made/ïnner").has_value());
  EXPECT_EQ(listTree(dir), (std::set<std::string>{"made", "sub"}));
}

#ifndef _WIN32
// Links and FIFOs as they are, and as what they lead to; a link is removed itself.
TEST_F(FilesTest, LinksAndOtherFilesInAFolder) {
  std::ofstream(dir / "target") << "kept";
  fs::create_symlink("target", dir / "link");
  fs::create_symlink("nothing", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(workingDirectoryEntries(),
            (std::set<Listed>{{"target", FileType_REGULAR, FileType_REGULAR},
                              {"link", FileType_SYMLINK, FileType_REGULAR},
                              {"dangling", FileType_SYMLINK, FileType_MISSING},
                              {"fifo", FileType_OTHER, FileType_OTHER}}));
  EXPECT_EQ(TypeOf("link"), FileType_SYMLINK);
  EXPECT_EQ(TargetTypeOf("link"), FileType_REGULAR);
  EXPECT_EQ(TargetTypeOf("dangling"), FileType_MISSING);
  ASSERT_TRUE(RemoveFile("link").has_value());
  ASSERT_TRUE(RemoveFile("dangling").has_value());
  EXPECT_EQ(listTree(dir), (std::set<std::string>{"target", "fifo"}));
}

// What a rename moved aside under a temporary name is a leftover whatever it is; a
// write leaves only regular files, so elsewhere a link or a FIFO under such a name stays.
TEST_F(FilesTest, LeftoversMovedAsideGoWhateverTheyAre) {
  std::ofstream(dir / "target") << "kept";
  for (const fs::path& folder : {dir / "aside", dir / "written"}) {
    fs::create_directory(folder);
    fs::create_symlink("../target", folder / ".lumo-5-1.tmp");
    ASSERT_EQ(::mkfifo((folder / ".lumo-5-2.tmp").c_str(), 0644), 0);
    std::ofstream(folder / ".lumo-5-3.tmp") << "half a write";
    fs::create_directory(folder / ".lumo-5-4.tmp");
  }
  ASSERT_TRUE(RemoveLeftoverTempFiles("aside", Leftovers_MOVED_ASIDE).has_value());
  ASSERT_TRUE(RemoveLeftoverTempFiles("written", Leftovers_WRITTEN).has_value());
  // listTree would show a link as its target's name.
  auto names = [](const fs::path& folder) {
    std::set<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      found.insert(e.path().filename().string());
    }
    return found;
  };
  EXPECT_EQ(names(dir / "aside"), std::set<std::string>{".lumo-5-4.tmp"});
  EXPECT_EQ(names(dir / "written"),
            (std::set<std::string>{".lumo-5-1.tmp", ".lumo-5-2.tmp", ".lumo-5-4.tmp"}));
  EXPECT_EQ(testutil::ReadFile(dir / "target"), "kept");
}
#endif

TEST_F(FilesTest, AWriteAfterTheCleanUpLeavesOnlyItsFile) {
  std::ofstream(dir / ".lumo-1-0.tmp") << "half a write";
  ASSERT_TRUE(RemoveLeftoverTempFiles().has_value());
  auto written = WriteFileAtomic("ahri.json", "{}");
  ASSERT_TRUE(written.has_value()) << written.error().message;
  EXPECT_EQ(listTree(dir), std::set<std::string>{"ahri.json"});
}

TEST_F(FilesTest, ALockHasOneHolderAtATime) {
  auto first = TryLockFile("x.lock");
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ(listTree(dir), std::set<std::string>{"x.lock"});
  EXPECT_EQ(fs::file_size(dir / "x.lock"), 0u);

  auto second = TryLockFile("x.lock");
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_FALSE(second->has_value());

  // A moved lock is still held; only its destruction gives it up.
  std::optional<FileLock> moved(std::move(**first));
  first->reset();
  auto third = TryLockFile("x.lock");
  ASSERT_TRUE(third.has_value()) << third.error().message;
  EXPECT_FALSE(third->has_value());
  moved.reset();
  auto fourth = TryLockFile("x.lock");
  ASSERT_TRUE(fourth.has_value()) << fourth.error().message;
  EXPECT_TRUE(fourth->has_value());
}

TEST_F(FilesTest, ALockFileThatCannotBeOpenedIsAnError) {
  fs::create_directory(dir / "x.lock");
  auto lock = TryLockFile("x.lock");
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().message.rfind("open x.lock: ", 0), 0u) << lock.error().message;
}

// Only regular files are read, a symbolic link to one included, and never past the
// limit; nothing under a file's name makes the read wait.
TEST_F(FilesTest, OnlyRegularFilesAreReadAndNeverPastTheLimit) {
  constexpr std::uintmax_t limit = 16;
  std::ofstream("entry.json") << "{\"a\":1}";
  std::ofstream("empty.json");
  std::ofstream("full.json") << std::string(limit, 'x');
  std::ofstream("over.json") << std::string(limit + 1, 'x');
  std::ofstream("huge.json") << std::string(1 << 20, 'x');
  fs::create_directory("folder.json");
#ifndef _WIN32
  fs::create_symlink("entry.json", "link.json");
  fs::create_symlink("nowhere.json", "dangling.json");
  ASSERT_EQ(::mkfifo("fifo.json", 0644), 0);
  fs::create_symlink("/dev/zero", "zero.json");
  fs::create_symlink("/dev/null", "null.json");
#endif
  struct Case {
    std::string name;
    std::optional<std::string> want;  // the content; std::nullopt for no file
    std::string error;                // the error, when one is expected
  };
  const Case cases[] = {
      {"entry.json", "{\"a\":1}", ""},
      {"empty.json", "", ""},
      {"full.json", std::string(limit, 'x'), ""},
      {"missing.json", std::nullopt, ""},
      {"over.json", std::nullopt, "read over.json: larger than 16 bytes"},
      {"huge.json", std::nullopt, "read huge.json: larger than 16 bytes"},
      {"folder.json", std::nullopt, "read folder.json: not a regular file"},
#ifndef _WIN32
      {"link.json", "{\"a\":1}", ""},
      {"dangling.json", std::nullopt, ""},
      {"fifo.json", std::nullopt, "read fifo.json: not a regular file"},
      {"zero.json", std::nullopt, "read zero.json: not a regular file"},
      {"null.json", std::nullopt, "read null.json: not a regular file"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = testutil::WithinDeadline(testutil::fileCallDeadline,
                                         [name = c.name] { return ReadRegularFile(name, limit); });
    ASSERT_TRUE(read.has_value()) << "the read did not return";
    if (!c.error.empty()) {
      ASSERT_FALSE(read->has_value()) << "read " << read->value().value_or("no file");
      EXPECT_EQ(read->error().message, c.error);
      continue;
    }
    ASSERT_TRUE(read->has_value()) << read->error().message;
    EXPECT_EQ(**read, c.want);
  }
}

// A rename that never replaces: what stands under the new name is kept, and so is the
// file under the old one.
TEST_F(FilesTest, ARenameNeverReplaces) {
  struct Case {
    std::string what;
    std::function<void()> make;  // makes what stands under "to.json", if anything
    bool want;                   // whether "from.json" was renamed
  };
  const Case cases[] = {
      {"nothing under the new name", [] {}, true},
      {"a file under the new name", [] { std::ofstream("to.json") << "kept"; }, false},
      {"an empty file under the new name", [] { std::ofstream("to.json"); }, false},
      {"a folder under the new name", [] { fs::create_directory("to.json"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("from.json");
    fs::remove_all("to.json");
    std::ofstream("from.json") << "moved";
    c.make();
    std::set<std::string> before = listTree(dir);
    auto renamed = RenameNoReplace("from.json", "to.json");
    ASSERT_TRUE(renamed.has_value()) << renamed.error().message;
    EXPECT_EQ(*renamed, c.want);
    if (c.want) {
      EXPECT_EQ(listTree(dir), std::set<std::string>{"to.json"});
      EXPECT_EQ(testutil::ReadFile("to.json"), "moved");
      continue;
    }
    EXPECT_EQ(listTree(dir), before);
    EXPECT_EQ(testutil::ReadFile("from.json"), "moved");
    if (fs::is_regular_file("to.json")) {
      EXPECT_NE(testutil::ReadFile("to.json"), "moved");
    }
  }
  auto missing = RenameNoReplace("missing.json", "other.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message.rfind("rename missing.json: ", 0), 0u)
      << missing.error().message;
  EXPECT_FALSE(fs::exists("other.json"));
}

#ifndef _WIN32
// The lock file is never reached through a symbolic link, and a lock file that this
// process may only read is locked all the same.
TEST_F(FilesTest, TheLockFileIsNeverASymbolicLinkAndMayBeReadOnly) {
  struct Case {
    std::string what;
    std::function<void()> make;  // makes x.lock
    std::string error;           // the error, or empty when the lock is taken
  };
  const Case cases[] = {
      {"a dangling symbolic link", [] { fs::create_symlink("target", "x.lock"); },
       "open x.lock: a symbolic link, not a file"},
      {"a symbolic link to a file",
       [] {
         std::ofstream("target");
         fs::create_symlink("target", "x.lock");
       },
       "open x.lock: a symbolic link, not a file"},
      {"a FIFO", [] { ASSERT_EQ(::mkfifo("x.lock", 0644), 0); }, "open x.lock: not a regular file"},
      {"a read-only file",
       [] {
         std::ofstream("x.lock");
         fs::permissions("x.lock",
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("x.lock");
    fs::remove("target");
    c.make();
    fs::file_status before = fs::symlink_status("x.lock");
    bool targetExisted = fs::exists(fs::symlink_status("target"));
    auto lock =
        testutil::WithinDeadline(testutil::fileCallDeadline, [] { return TryLockFile("x.lock"); });
    ASSERT_TRUE(lock.has_value()) << "the lock did not return";
    EXPECT_EQ(fs::symlink_status("x.lock").type(), before.type());
    EXPECT_EQ(fs::exists(fs::symlink_status("target")), targetExisted);
    if (!c.error.empty()) {
      ASSERT_FALSE(lock->has_value()) << "locked";
      EXPECT_EQ(lock->error().message, c.error);
      if (targetExisted) {
        // The link's target was not locked either.
        auto target = TryLockFile("target");
        ASSERT_TRUE(target.has_value()) << target.error().message;
        EXPECT_TRUE(target->has_value());
      }
      continue;
    }
    ASSERT_TRUE(lock->has_value()) << lock->error().message;
    ASSERT_TRUE(lock->value().has_value());
    auto second = TryLockFile("x.lock");
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_FALSE(second->has_value());
  }
}

#endif

#ifdef _WIN32
// Whether anything stands under `name`, a symbolic link itself included.
bool standsThere(const wchar_t* name) {
  return GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
}

// The lock file is never reached through a symbolic link: the link is refused, and its
// target is neither created nor locked.
TEST_F(FilesTest, TheLockFileIsNeverASymbolicLink) {
  struct Case {
    std::string what;
    bool targetExists;
  };
  const Case cases[] = {{"a dangling symbolic link", false}, {"a symbolic link to a file", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileW(L"x.lock");
    DeleteFileW(L"target");
    if (c.targetExists) {
      std::ofstream("target");
    }
    if (!CreateSymbolicLinkW(L"x.lock", L"target", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
      GTEST_SKIP() << "no symbolic links can be made here (error " << GetLastError() << ")";
    }
    DWORD attributes = GetFileAttributesW(L"x.lock");
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      GTEST_SKIP() << "a symbolic link made here does not show as a reparse point";
    }
    auto lock =
        testutil::WithinDeadline(testutil::fileCallDeadline, [] { return TryLockFile("x.lock"); });
    ASSERT_TRUE(lock.has_value()) << "the lock did not return";
    ASSERT_FALSE(lock->has_value()) << "locked";
    EXPECT_EQ(lock->error().message, "open x.lock: a symbolic link, not a file");
    EXPECT_TRUE(standsThere(L"x.lock"));
    EXPECT_EQ(standsThere(L"target"), c.targetExists);
    if (c.targetExists) {
      // The link's target was not locked either.
      auto target = TryLockFile("target");
      ASSERT_TRUE(target.has_value()) << target.error().message;
      EXPECT_TRUE(target->has_value());
    }
  }
}
#endif

#ifdef __linux__
// Makes `fileName` immutable, which even the superuser cannot open for writing;
// false where the file system does not allow it.
bool makeImmutable(const char* fileName, bool on) {
  int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// A lock file that no one may open for writing, the superuser included, is locked
// through a read-only open.
TEST_F(FilesTest, ALockFileThatCannotBeWrittenIsLockedReadOnly) {
  std::ofstream("x.lock");
  if (!makeImmutable("x.lock", true)) {
    GTEST_SKIP() << "no immutable files here";
  }
  int probe = ::open("x.lock", O_RDWR | O_CLOEXEC);
  if (probe >= 0) {
    ::close(probe);
  }
  auto lock =
      testutil::WithinDeadline(testutil::fileCallDeadline, [] { return TryLockFile("x.lock"); });
  auto second =
      testutil::WithinDeadline(testutil::fileCallDeadline, [] { return TryLockFile("x.lock"); });
  makeImmutable("x.lock", false);
  ASSERT_LT(probe, 0) << "the file could be opened for writing";
  ASSERT_TRUE(lock.has_value()) << "the lock did not return";
  ASSERT_TRUE(lock->has_value()) << lock->error().message;
  EXPECT_TRUE(lock->value().has_value());
  ASSERT_TRUE(second.has_value()) << "the lock did not return";
  ASSERT_TRUE(second->has_value()) << second->error().message;
  EXPECT_FALSE(second->value().has_value());
}
#endif

}  // namespace
}  // namespace lumo::opsys
