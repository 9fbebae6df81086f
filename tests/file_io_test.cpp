// The file-system door on real files.
#include "platform/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "platform/temporary.h"
#include "test_support.h"

namespace {

using platform::EntryKind;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

platform::File open_dir(const TempDir& dir) {
  platform::File file;
  EXPECT_EQ(platform::open_directory(dir.path() + "/", &file), 0);
  return file;
}

// Every name the listing gives, with the size entry_status then tells.
std::map<std::string, std::uint64_t> listing(const TempDir& dir,
                                             const std::function<bool(std::string_view)>& wanted) {
  const platform::File handle = open_dir(dir);
  std::vector<std::string> names;
  EXPECT_EQ(platform::list_files(handle, wanted, &names), 0);
  std::map<std::string, std::uint64_t> found;
  for (const std::string& name : names) {
    platform::Status status;
    EXPECT_EQ(platform::entry_status(handle, name, &status), 0);
    EXPECT_TRUE(found.emplace(name, status.size).second) << "seen twice: " << name;
  }
  return found;
}

TEST(ListFilesTest, FindsOnlyRegularVisibleFilesThatAreWanted) {
  TempDir dir;
  write_file(dir / "00FF1234.MO0", "bundle");
  write_file(dir / "00ff5678.mo1", "lower case bundle");
  write_file(dir / ".hidden.mo0", "hidden");
  ASSERT_EQ(mkdir((dir / "subdir.mo0").c_str(), 0755), 0);
  ASSERT_EQ(symlink((dir / "00FF1234.MO0").c_str(), (dir / "link.mo0").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent", (dir / "dangling.mo0").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo.mo0").c_str(), 0644), 0);
  write_file(dir / "unwanted.txt", "not asked for");

  // The name as stored: upper-casing it would name another file.
  const std::map<std::string, std::uint64_t> expected = {{"00FF1234.MO0", 6}, {"00ff5678.mo1", 17}};
  EXPECT_EQ(listing(dir, [](std::string_view name) { return name.find(".txt") == name.npos; }),
            expected);
}

TEST(ListFilesTest, ReportsSizesBeyondFourGiB) {
  TempDir dir;
  const std::string path = dir / "BIG.TU0";
  const std::uint64_t size = (std::uint64_t{5} << 30) + 7;  // sparse: no real space used
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);
  }
  EXPECT_EQ(listing(dir, [](std::string_view) { return true; }),
            (std::map<std::string, std::uint64_t>{{"BIG.TU0", size}}));
}

TEST(EntryStatusTest, TellsTheKindWithoutFollowingLinks) {
  TempDir dir;
  write_file(dir / "file", "12345");
  ASSERT_EQ(mkdir((dir / "dir").c_str(), 0755), 0);
  ASSERT_EQ(symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  const platform::File handle = open_dir(dir);
  const std::map<std::string, EntryKind> cases = {{"file", EntryKind::regular},
                                                  {"dir", EntryKind::directory},
                                                  {"link", EntryKind::other},
                                                  {"fifo", EntryKind::other},
                                                  {"missing", EntryKind::missing}};
  for (const auto& [name, kind] : cases) {
    SCOPED_TRACE(name);
    platform::Status status;
    EXPECT_EQ(platform::entry_status(handle, name, &status), 0);
    EXPECT_EQ(status.kind, kind);
  }
  platform::Status file;
  ASSERT_EQ(platform::entry_status(handle, "file", &file), 0);
  EXPECT_EQ(file.size, 5u);
}

TEST(RenameEntryTest, NeverReplacesAName) {
  TempDir from, to;
  write_file(from / "A.MO0", "new");
  write_file(to / "A.MO0", "waiting");
  const platform::File from_dir = open_dir(from), to_dir = open_dir(to);
  EXPECT_EQ(platform::rename_entry(from_dir, "A.MO0", to_dir, "A.MO0"), EEXIST);
  EXPECT_EQ(read_file(to / "A.MO0"), "waiting");
  EXPECT_EQ(read_file(from / "A.MO0"), "new");
}

// Where the filesystem cannot rename without replacing (the rename says
// EINVAL), the file is linked under its new name and loses the old one. The
// link refuses a taken name just the same, and a failed unlink takes the new
// name away again, so the file never keeps two names.
struct FallbackCase {
  const char* what;
  std::vector<testing_support::Fault> more_faults;  // beside the rename's EINVAL
  bool taken;                                       // the new name holds a file already
  int error;
};

TEST(RenameEntryTest, FallsBackToLinkThenUnlink) {
  const FallbackCase cases[] = {
      {"moved", {}, false, 0},
      {"name_taken", {}, true, EEXIST},
      {"unlink_refused", {{platform::Op::remove, "from/A.MO0", EPERM}}, false, EPERM},
      {"no_hard_links", {{platform::Op::link, "to/A.MO0", EPERM}}, false, EPERM},
  };
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir scratch;
    ASSERT_EQ(mkdir((scratch / "from").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((scratch / "to").c_str(), 0755), 0);
    write_file(scratch / "from/A.MO0", "bundle");
    if (c.taken) write_file(scratch / "to/A.MO0", "waiting");
    struct stat before {};
    ASSERT_EQ(stat((scratch / "from/A.MO0").c_str(), &before), 0);
    platform::File from_dir, to_dir;
    ASSERT_EQ(platform::open_directory(scratch / "from/", &from_dir), 0);
    ASSERT_EQ(platform::open_directory(scratch / "to/", &to_dir), 0);
    {
      std::vector<testing_support::Fault> faults{{platform::Op::name, "to/A.MO0", EINVAL}};
      faults.insert(faults.end(), c.more_faults.begin(), c.more_faults.end());
      testing_support::FaultPlan plan(faults);
      EXPECT_EQ(platform::rename_entry(from_dir, "A.MO0", to_dir, "A.MO0"), c.error);
    }
    struct stat after {};
    if (c.error == 0) {
      EXPECT_FALSE(testing_support::exists(scratch / "from/A.MO0"));
      ASSERT_EQ(stat((scratch / "to/A.MO0").c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_nlink, 1u);
    } else {
      EXPECT_EQ(read_file(scratch / "from/A.MO0"), "bundle");
      EXPECT_EQ(testing_support::list_dir(scratch / "to"),
                c.taken ? std::vector<std::string>{"A.MO0"} : std::vector<std::string>{});
      if (c.taken) {
        EXPECT_EQ(read_file(scratch / "to/A.MO0"), "waiting");
      }
    }
  }
}

// A temporary has no bundle name until it is named, never over another file,
// and a discarded one leaves nothing.
TEST(TemporaryTest, NamedOnlyWhenCompleteAndNeverOverAFile) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "hidden fallback");
    TempDir dir;
    write_file(dir / "TAKEN.SU0", "waiting");
    const platform::File handle = open_dir(dir);
    std::vector<testing_support::Fault> faults;
    if (!unnamed) faults.push_back({platform::Op::open, "(temporary)", EOPNOTSUPP});
    testing_support::FaultPlan plan(faults);

    platform::File temp;
    ASSERT_EQ(platform::create_temporary(handle, &temp), 0);
    ASSERT_EQ(platform::write_file(temp, "copy", 4), 0);
    EXPECT_EQ(testing_support::list_dir(dir.path()).size(), unnamed ? 1u : 2u);
    EXPECT_EQ(platform::name_temporary(temp, handle, "TAKEN.SU0"), EEXIST);
    EXPECT_EQ(read_file(dir / "TAKEN.SU0"), "waiting");
    EXPECT_EQ(platform::name_temporary(temp, handle, "NEW.SU0"), 0);
    EXPECT_EQ(temp.close(), 0);
    EXPECT_EQ(read_file(dir / "NEW.SU0"), "copy");

    platform::File dropped;
    ASSERT_EQ(platform::create_temporary(handle, &dropped), 0);
    platform::discard_temporary(dropped);
    EXPECT_EQ(testing_support::list_dir(dir.path()),
              (std::vector<std::string>{"NEW.SU0", "TAKEN.SU0"}));
  }
}

// A copy is given what a rename keeps: the owner where the process may give
// the file away (else it stays the copier's, without failing), the mode
// without set-user-ID and set-group-ID, and both times.
struct AttributeCase {
  const char* what;
  unsigned source_owner;  // root's tests give the source to another user
  unsigned copier;        // the user the copy is made as
  unsigned expected_owner;
};

TEST(CopyAttributesTest, CopyKeepsOwnerModeAndTimesOfItsSource) {
  using testing_support::kNobody;
  const unsigned me = geteuid();
  const AttributeCase cases[] = {
      {"own file", me, me, me},
      {"root gives the copy to the source's owner", kNobody, 0, kNobody},
      {"a user who may not keeps the copy", 0, kNobody, kNobody},
  };
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Another user's file, or being another user, needs root.
    if (me != 0 && (c.copier != me || c.source_owner != me)) continue;
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    write_file(dir / "SOURCE", "bundle");
    ASSERT_EQ(chown((dir / "SOURCE").c_str(), c.source_owner, c.source_owner), 0);
    ASSERT_EQ(chmod((dir / "SOURCE").c_str(), 06604), 0);  // readable by the copier
    const timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "SOURCE").c_str(), times, 0), 0);

    const int code = testing_support::run_in_child(
        [&] {
          if (c.copier != me && (setgid(c.copier) != 0 || setuid(c.copier) != 0)) return 2;
          platform::File handle, source, copy;
          if (platform::open_directory(dir.path() + "/", &handle) != 0 ||
              platform::open_bundle(handle, "SOURCE", &source) != 0 ||
              platform::create_temporary(handle, &copy) != 0 ||
              platform::copy_attributes(source, copy) != 0 ||
              platform::name_temporary(copy, handle, "COPY") != 0)
            return 3;
          return 0;
        },
        dir.path());
    ASSERT_EQ(code, 0);
    struct stat copy;
    ASSERT_EQ(stat((dir / "COPY").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_uid, c.expected_owner);
    EXPECT_EQ(copy.st_gid, c.expected_owner);
    EXPECT_EQ(copy.st_mode & 07777, 0604u);
    EXPECT_EQ(copy.st_atim.tv_sec, times[0].tv_sec);
    EXPECT_EQ(copy.st_atim.tv_nsec, times[0].tv_nsec);
    EXPECT_EQ(copy.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(copy.st_mtim.tv_nsec, times[1].tv_nsec);
  }
}

// A hidden temporary is always a new file: a stale one of the same name
// (process ids repeat, in containers most of all) is neither reused nor
// touched, so its tail never reaches a bundle.
TEST(TemporaryTest, HiddenTemporaryNeverReusesAStaleFile) {
  TempDir dir;
  const platform::File handle = open_dir(dir);
  const platform::FaultHook no_unnamed = [](platform::Op op, const std::string& path) {
    return op == platform::Op::open && path.ends_with("(temporary)") ? EOPNOTSUPP : 0;
  };
  platform::set_fault_hook(no_unnamed);
  platform::File first;
  ASSERT_EQ(platform::create_temporary(handle, &first), 0);
  // The next name this process would give, left by an earlier one.
  const std::string used = first.temporary()->hidden_path();
  const std::size_t dash = used.rfind('-');
  const std::string next =
      used.substr(0, dash + 1) + std::to_string(std::stoul(used.substr(dash + 1)) + 1) + ".tmp";
  platform::discard_temporary(first);
  write_file(next, "stale bytes of a dead run, longer than the copy");

  platform::File temp;
  ASSERT_EQ(platform::create_temporary(handle, &temp), 0);
  platform::set_fault_hook({});
  EXPECT_NE(temp.temporary()->hidden_path(), next);
  ASSERT_EQ(platform::write_file(temp, "copy", 4), 0);
  ASSERT_EQ(platform::name_temporary(temp, handle, "NEW.SU0"), 0);
  EXPECT_EQ(temp.close(), 0);
  EXPECT_EQ(read_file(dir / "NEW.SU0"), "copy");
  EXPECT_EQ(read_file(next), "stale bytes of a dead run, longer than the copy");
}

// Only the hidden temporaries no open run holds are removed; everything else
// that looks like one stays.
TEST(RemoveLeftoversTest, RemovesOnlyUnlockedHiddenTemporaries) {
  TempDir dir;
  write_file(dir / ".quotamov-4242-1.tmp", std::string(5000, 'x'));  // a dead run's
  write_file(dir / ".quotamov-4242-2.tmp", "held");                  // a live run's
  for (const char* name : {".quotamov-4242-x.tmp", ".quotamov-4242-3.tmpx", "quotamov-4242-4.tmp",
                           ".quotamov--5.tmp", ".quotamov-4242-6.TMP"})
    write_file(dir / name, "look-alike");
  ASSERT_EQ(symlink((dir / ".quotamov-4242-1.tmp").c_str(), (dir / ".quotamov-1-1.tmp").c_str()),
            0);
  ASSERT_EQ(mkdir((dir / ".quotamov-1-2.tmp").c_str(), 0755), 0);
  const int held = open((dir / ".quotamov-4242-2.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  // And one this process is copying into right now.
  const platform::File handle = open_dir(dir);
  platform::File copying;
  {
    testing_support::FaultPlan plan({{platform::Op::open, "(temporary)", EOPNOTSUPP}});
    ASSERT_EQ(platform::create_temporary(handle, &copying), 0);
  }

  const std::vector<std::string> before = testing_support::list_dir(dir.path());
  std::vector<platform::Leftover> removed;
  EXPECT_EQ(platform::remove_leftovers(handle, &removed), 0);
  close(held);
  EXPECT_TRUE(testing_support::exists(copying.temporary()->hidden_path()));

  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].path, dir.path() + "/.quotamov-4242-1.tmp");
  EXPECT_EQ(removed[0].size, 5000u);
  std::vector<std::string> expected = before;
  std::erase(expected, ".quotamov-4242-1.tmp");
  EXPECT_EQ(testing_support::list_dir(dir.path()), expected);
}

// The temporaries through which a file was replaced: only that file's, of
// its pattern, that no open run holds are removed; the dry run's search
// finds the same and removes nothing.
TEST(RemoveLeftoversTest, OfAReplacedFileOnlyItsOwnDeadTemporaries) {
  TempDir dir;
  const std::string file = dir / "m.prom";
  const struct {
    const char* name;
    bool removed;
  } cases[] = {
      {".m.prom.quotamov-4242-1.tmp", true},
      {".m.prom.quotamov-4242-2.tmp", false},  // held below, as a live run holds its own
      {".m.prom.4242-3.tmp", false},           // no mark of ours
      {".m.prom.quotamov-42x-4.tmp", false},
      {".m.prom.quotamov-4242-5.tmp~", false},
      {".n.prom.quotamov-4242-6.tmp", false},  // another file's
      {".quotamov-4242-7.tmp", false},         // a copy's, for the destination's search
      {"m.prom", false},
  };
  for (const auto& c : cases) write_file(dir / c.name, c.name);
  const int held = open((dir / ".m.prom.quotamov-4242-2.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  std::vector<platform::Leftover> found, removed;
  EXPECT_EQ(platform::find_leftovers_of(file, &found), 0);
  EXPECT_EQ(platform::remove_leftovers_of(file, &removed), 0);
  close(held);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(found[0].path, dir / ".m.prom.quotamov-4242-1.tmp");
  EXPECT_EQ(found[0].size, std::string(".m.prom.quotamov-4242-1.tmp").size());
  EXPECT_EQ(removed[0].path, found[0].path);
  for (const auto& c : cases)
    EXPECT_EQ(testing_support::exists(dir / c.name), !c.removed) << c.name;
}

}  // namespace
