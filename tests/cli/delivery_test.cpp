// The real program against what other users, mailers and attackers do to an
// inbound and to the log: bundles that cannot be deleted, a bundle still
// being written, names holding control characters, a log that cannot be
// opened, a log link planted in a shared directory. Each run must leave
// every bundle in exactly one place and say what it did.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#endif

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/path.h"
#include "test_support.h"
#include "transfer/engine/activity_log.h"

namespace {

using testing_support::exists;
using testing_support::kNobody;
using testing_support::list_dir;
using testing_support::log_messages;
using testing_support::pattern_bytes;
using testing_support::ProgramResult;
using testing_support::read_file;
using testing_support::run_quotamov;
using testing_support::run_quotamov_as;
using testing_support::TempDir;
using testing_support::TmpfsMount;
using testing_support::write_file;

using Names = std::vector<std::string>;

constexpr unsigned kOtherUser = 4321;  // owns what the running user may not touch

#ifndef _WIN32  // inode flags, other users, and a writer during the copy
// Sets an inode flag (immutable, append-only) on a file and clears it again
// at the end, so that the scratch directory can be removed.
class InodeFlag {
 public:
  InodeFlag(const std::string& path, int flag) : path_(path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (fd < 0 || ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
      error_ = std::strerror(errno);
    } else {
      original_ = flags;
      flags |= flag;
      if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error_ = std::strerror(errno);
    }
    if (fd >= 0) close(fd);
  }
  ~InodeFlag() {
    if (!error_.empty()) return;
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ioctl(fd, FS_IOC_SETFLAGS, &original_) != 0) std::abort();  // cannot clean up
    close(fd);
  }
  InodeFlag(const InodeFlag&) = delete;
  InodeFlag& operator=(const InodeFlag&) = delete;
  bool set() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
  int original_ = 0;
};

// A source that refuses to be deleted once its copy is named: the copy goes
// again, the log and standard error say the move did not complete, the
// bundle is whole in the source only, and the run goes on past it. On one
// filesystem the rename is refused the same way and the copy follows.
enum class Refusal { sticky_inbound, immutable, append_only };

struct UndeletableCase {
  const char* what;
  Refusal refusal;
  bool across;
};

void PrintTo(const UndeletableCase& c, std::ostream* out) {
  *out << c.what;
}

class UndeletableBundle : public ::testing::TestWithParam<UndeletableCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for other users and inode flags";
    if (!other_fs_.mounted()) GTEST_SKIP() << other_fs_.error();
  }

  TempDir work_, inbound_, same_fs_;
  TmpfsMount other_fs_{"size=4m"};
};

TEST_P(UndeletableBundle, StaysInTheSourceOnlyAndTheRunSaysSo) {
  const UndeletableCase& c = GetParam();
  const bool as_nobody = c.refusal == Refusal::sticky_inbound;
  const std::string dest = (c.across ? other_fs_.path() : same_fs_.path()) + "/unpack";
  ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
  const std::string movable = inbound_ / "00000001.su0";  // found first
  const std::string stuck = inbound_ / "00000002.mo0";
  const std::string later = inbound_ / "00000003.tu0";
  write_file(movable, pattern_bytes(5000, 1));
  write_file(stuck, pattern_bytes(7000, 2));
  write_file(later, pattern_bytes(3000, 3));
  if (as_nobody) {
    // The run may create files in the inbound, but not delete another's.
    ASSERT_EQ(chmod(inbound_.path().c_str(), 01777), 0);
    ASSERT_EQ(chown(movable.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(later.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(stuck.c_str(), kOtherUser, kOtherUser), 0);
    for (const std::string& dir : {work_.path(), dest})
      ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(same_fs_.path().c_str(), 0755), 0);
  }
  std::unique_ptr<InodeFlag> flag;
  if (!as_nobody) {
    flag = std::make_unique<InodeFlag>(
        stuck, c.refusal == Refusal::immutable ? FS_IMMUTABLE_FL : FS_APPEND_FL);
    if (!flag->set()) GTEST_SKIP() << "no inode flags on this filesystem: " << flag->error();
  }

  const std::vector<std::string> args{inbound_.path(), dest, "1000000"};
  const ProgramResult result =
      as_nobody ? run_quotamov_as(kNobody, args, work_.path()) : run_quotamov(args, work_.path());

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "ERROR Deleting " + stuck + ": Operation not permitted\n");
  EXPECT_EQ(list_dir(inbound_.path()), Names{"00000002.mo0"});
  EXPECT_TRUE(read_file(stuck) == pattern_bytes(7000, 2));
  EXPECT_EQ(list_dir(dest), (Names{"00000001.su0", "00000003.tu0"}));
  EXPECT_TRUE(read_file(dest + "/00000001.su0") == pattern_bytes(5000, 1));
  EXPECT_TRUE(read_file(dest + "/00000003.tu0") == pattern_bytes(3000, 3));
  EXPECT_EQ(log_messages(work_ / transfer::kLogFileName),
            (Names{"Moved file " + dest + "/00000001.su0", "Moved file " + dest + "/00000002.mo0",
                   "ERROR Deleting " + stuck, "Moved file " + dest + "/00000003.tu0"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UndeletableBundle,
    ::testing::Values(UndeletableCase{"sticky_inbound", Refusal::sticky_inbound, false},
                      UndeletableCase{"sticky_inbound_across", Refusal::sticky_inbound, true},
                      UndeletableCase{"immutable", Refusal::immutable, false},
                      UndeletableCase{"immutable_across", Refusal::immutable, true},
                      UndeletableCase{"append_only", Refusal::append_only, false},
                      UndeletableCase{"append_only_across", Refusal::append_only, true}),
    [](const auto& info) { return std::string(info.param.what); });

// A mailer still receiving a bundle under its final name: a process of its
// own appends blocks to the file until it is told to stop.
class Appender {
 public:
  static constexpr std::size_t kBlock = 4096;

  explicit Appender(const std::string& path) {
    int stop[2], report[2];
    if (pipe2(stop, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(stop[1]);
      close(report[0]);
      const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      const std::string block = pattern_bytes(kBlock, 99);
      std::size_t blocks = 0;
      pollfd told{stop[0], POLLIN, 0};
      while (fd >= 0 && poll(&told, 1, 0) == 0) {
        if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
        // The first block is in before the test goes on.
        if (++blocks == 1 && write(report[1], "s", 1) != 1) break;
        usleep(100);
      }
      if (write(report[1], &blocks, sizeof blocks) != sizeof blocks) _exit(1);
      _exit(0);
    }
    close(stop[0]);
    close(report[1]);
    stop_ = stop[1];
    report_ = report[0];
    char started = 0;
    if (read(report_, &started, 1) != 1) std::abort();
  }
  ~Appender() { stop(); }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  // The bytes it appended, once it has stopped.
  std::string stop() {
    if (pid_ > 0) {
      close(stop_);
      if (read(report_, &blocks_, sizeof blocks_) != sizeof blocks_) blocks_ = 0;
      close(report_);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    std::string appended;
    for (std::size_t i = 0; i < blocks_; ++i) appended += pattern_bytes(kBlock, 99);
    return appended;
  }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
  int report_ = -1;
  std::size_t blocks_ = 0;
};

// Written by a mailer that still holds it open: a run that can lease it
// keeps it for a later run (no line, no skip), whether the writer pauses or
// appends; one that cannot (a copy made while the writer appends) gives the
// copy up and skips it. Either way every byte stays, and the next run, once
// it is complete, moves it.
TEST(GrowingBundle, StaysWholeWhileWrittenAndMovesOnceComplete) {
  // Large enough for the copy to last while the writer appends.
  TmpfsMount inbound("size=256m"), unpack("size=256m");
  if (!inbound.mounted() || !unpack.mounted()) GTEST_SKIP() << inbound.error();
  TempDir work;
  const std::string bundle = inbound / "00FF1234.TU0";
  const std::string copy = unpack / "00FF1234.TU0";
  const std::string start = pattern_bytes(32 << 20, 4);
  write_file(bundle, start);

  Appender mailer(bundle);
  const ProgramResult first = run_quotamov({"-v", inbound.path(), unpack.path(), "0"}, work.path());
  const std::string appended = mailer.stop();

  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.err, "");
  // Its size as the look found it, whatever the writer added since.
  const std::size_t kept = first.out.find("kept 00FF1234.TU0 ");
  ASSERT_NE(kept, std::string::npos) << first.out;
  EXPECT_EQ(first.out.substr(first.out.find('\n', kept) - 5, 5), " open") << first.out;
  EXPECT_EQ(list_dir(unpack.path()), Names{});
  EXPECT_FALSE(appended.empty());
  EXPECT_TRUE(read_file(bundle) == start + appended) << "bytes lost";
  EXPECT_EQ(log_messages(work / transfer::kLogFileName), Names{});

  const ProgramResult second = run_quotamov({inbound.path(), unpack.path(), "0"}, work.path());
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(list_dir(inbound.path()), Names{});
  EXPECT_TRUE(read_file(copy) == start + appended);
  EXPECT_EQ(log_messages(work / transfer::kLogFileName), (Names{"Moved file " + copy}));
}

#endif

// A crash left a bundle's copy waiting in the unpacking directory, and the
// limit would leave that bundle for a later run: the unpacker takes the
// copy, and the next run must not deliver the bundle again.
TEST(WaitingCopy, IsCompletedWhateverTheLimitAndDeliveredOnce) {
  TempDir work, inbound, unpack;
  write_file(inbound / "0000aaaa.su0", pattern_bytes(5000, 1));
  write_file(inbound / "0000abcd.mo0", pattern_bytes(300, 2));
  write_file(unpack / "0000abcd.mo0", pattern_bytes(300, 2));

  const ProgramResult first = run_quotamov({inbound.path(), unpack.path(), "1000"}, work.path());
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(list_dir(inbound.path()), Names{"0000aaaa.su0"});
  ASSERT_EQ(unlink((unpack / "0000abcd.mo0").c_str()), 0);  // the unpacker takes it

  const ProgramResult second = run_quotamov({inbound.path(), unpack.path(), "1000"}, work.path());
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(list_dir(inbound.path()), Names{});
  EXPECT_EQ(list_dir(unpack.path()), Names{"0000aaaa.su0"});
  EXPECT_EQ(log_messages(work / transfer::kLogFileName),
            (Names{"Moved file " + platform::join(unpack.path(), "0000abcd.mo0"),
                   "Moved file " + platform::join(unpack.path(), "0000aaaa.su0")}));
}

#ifndef _WIN32  // full and read-only filesystems, names Windows refuses, other users, links
// The log's filesystem full to the last block: the existing log opens, but
// no line goes in. No run may then deliver the bundle unlogged, on one
// filesystem or across, however often it is started.
TEST(FullLogDisk, NoBundleMovesWithoutItsLine) {
  TmpfsMount log_disk("size=64k"), other("size=1m");
  if (!log_disk.mounted() || !other.mounted()) GTEST_SKIP() << log_disk.error();
  // A log of whole pages, so that any line needs a new block.
  const std::string log = log_disk / transfer::kLogFileName;
  write_file(log, std::string(4094, 'x') + "\r\n");
  {
    const int fd = open((log_disk / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
  }
  for (bool across : {false, true}) {
    SCOPED_TRACE(across ? "across" : "one filesystem");
    TempDir inbound, same_fs_unpack;
    const std::string unpack = across ? other.path() : same_fs_unpack.path();
    const std::string bytes = pattern_bytes(3000, 8);
    write_file(inbound / "00FF1234.MO0", bytes);
    for (int run = 0; run < 2; ++run) {
      const ProgramResult result = run_quotamov({inbound.path(), unpack, "0"}, log_disk.path());
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.err, "Unable to add to logfile " + log + ": No space left on device\n");
      EXPECT_TRUE(read_file(inbound / "00FF1234.MO0") == bytes);
      EXPECT_EQ(list_dir(unpack), Names{});
    }
    EXPECT_EQ(read_file(log).size(), 4096u);
  }
}

// Names from remote systems holding a byte below 0x20 or 0x7F are no
// bundles: they would split log lines or send escape sequences to whoever
// reads the log or the terminal.
struct HostileName {
  const char* what;
  std::string name;
};

void PrintTo(const HostileName& h, std::ostream* out) {
  *out << h.what;
}

class ControlCharacterName : public ::testing::TestWithParam<HostileName> {
 protected:
  TempDir work_, inbound_, unpack_;
};

bool holds_control_bytes(const std::string& text, const std::string& allowed) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 || byte == 0x7F) && allowed.find(c) == std::string::npos) return true;
  }
  return false;
}

TEST_P(ControlCharacterName, StaysUntouchedUnloggedAndUnshown) {
  const std::string& name = GetParam().name;
  write_file(inbound_ / name, "hostile");
  write_file(inbound_ / "00ff0002.tu0", "plain");

  const ProgramResult result =
      run_quotamov({inbound_.path(), unpack_.path(), "1000"}, work_.path());

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(holds_control_bytes(result.out, "\n"));
  EXPECT_EQ(list_dir(inbound_.path()), Names{name});
  EXPECT_EQ(read_file(inbound_ / name), "hostile");
  EXPECT_EQ(list_dir(unpack_.path()), Names{"00ff0002.tu0"});
  EXPECT_FALSE(holds_control_bytes(read_file(work_ / transfer::kLogFileName), "\r\n"));
  EXPECT_EQ(log_messages(work_ / transfer::kLogFileName),
            Names{"Moved file " + unpack_.path() + "/00ff0002.tu0"});

  // Alone it moves nothing, and a run that moves nothing leaves no log.
  ASSERT_EQ(unlink((work_ / transfer::kLogFileName).c_str()), 0);
  const ProgramResult alone = run_quotamov({inbound_.path(), unpack_.path(), "1000"}, work_.path());
  EXPECT_EQ(alone.exit_code, 0) << alone.err;
  EXPECT_EQ(list_dir(inbound_.path()), Names{name});
  EXPECT_EQ(list_dir(work_.path()), Names{});
}

INSTANTIATE_TEST_SUITE_P(Table, ControlCharacterName,
                         ::testing::Values(HostileName{"newline", "00ff\n001.mo0"},
                                           HostileName{"carriage_return", "00ff\r001.mo0"},
                                           HostileName{"title_escape", "\x1b]0;own\a.mo0"},
                                           HostileName{"escape_in_extension", "00ff0001.mo\x1b"},
                                           HostileName{"bell", "00ff\a001.mo0"},
                                           HostileName{"direction_override", "00ff\u202e0om.mo0"},
                                           HostileName{"tab", "00ff\t001.mo0"},
                                           HostileName{"delete",
                                                       "00ff\x7f"
                                                       "001.mo0"}),
                         [](const auto& info) { return std::string(info.param.what); });

// A log that cannot be written is found before the first bundle moves.
struct LogRefusal {
  const char* what;
  // Prepares the current directory of the run.
  std::function<void(const std::string& cwd, TmpfsMount& disk)> prepare;
  bool as_nobody;
  const char* err;  // the system's text after the message
};

// What is under the log's name: it must be the same after a refused run.
std::string log_entry(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return "(nothing)";
  if (S_ISDIR(info.st_mode)) return "(directory of " + std::to_string(list_dir(path).size()) + ")";
  return read_file(path);
}

void PrintTo(const LogRefusal& r, std::ostream* out) {
  *out << r.what;
}

class LogRefused : public ::testing::TestWithParam<LogRefusal> {
 protected:
  void SetUp() override {
    if (!disk_.mounted()) GTEST_SKIP() << disk_.error();
  }
  TmpfsMount disk_{"size=1m"};  // holds the current directory
  TempDir dirs_;                // the inbound and the unpacking directory, on one filesystem
};

TEST_P(LogRefused, IsUnableToOpenLogfileAndMovesNothing) {
  const LogRefusal& r = GetParam();
  const std::string inbound = dirs_ / "in", unpack = dirs_ / "out", cwd = disk_ / "cwd";
  ASSERT_EQ(chmod(dirs_.path().c_str(), 0755), 0);
  for (const std::string& dir : {inbound, unpack, cwd}) ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  for (const std::string& dir : {inbound, unpack}) ASSERT_EQ(chown(dir.c_str(), kNobody, 0), 0);
  write_file(inbound + "/00FF1234.SU0", "bundle");
  r.prepare(cwd, disk_);
  const std::string log = cwd + "/" + transfer::kLogFileName;
  const std::string log_before = log_entry(log);

  const std::vector<std::string> args{inbound, unpack, "0"};
  const ProgramResult result =
      r.as_nobody ? run_quotamov_as(kNobody, args, cwd) : run_quotamov(args, cwd);

  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "Unable to Open Logfile " + log + ": " + r.err + "\n");
  EXPECT_EQ(list_dir(inbound), Names{"00FF1234.SU0"});
  EXPECT_EQ(list_dir(unpack), Names{});
  EXPECT_EQ(log_entry(log), log_before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogRefused,
    ::testing::Values(
        LogRefusal{"read_only_cwd",
                   [](const std::string&, TmpfsMount& disk) { ASSERT_TRUE(disk.remount("ro")); },
                   false, "Read-only file system"},
        LogRefusal{"read_only_cwd_with_a_log",
                   [](const std::string& cwd, TmpfsMount& disk) {
                     write_file(cwd + "/" + transfer::kLogFileName, "kept\r\n");
                     ASSERT_TRUE(disk.remount("ro"));
                   },
                   false, "Read-only file system"},
        LogRefusal{"log_is_a_directory",
                   [](const std::string& cwd, TmpfsMount&) {
                     ASSERT_EQ(mkdir((cwd + "/" + transfer::kLogFileName).c_str(), 0755), 0);
                   },
                   false, "Is a directory"},
        LogRefusal{"cwd_not_writable_for_the_user", [](const std::string&, TmpfsMount&) {}, true,
                   "Permission denied"},
        LogRefusal{"log_not_writable_for_the_user",
                   [](const std::string& cwd, TmpfsMount&) {
                     ASSERT_EQ(chown(cwd.c_str(), kNobody, kNobody), 0);
                     write_file(cwd + "/" + transfer::kLogFileName, "root's\r\n");
                     ASSERT_EQ(chmod((cwd + "/" + transfer::kLogFileName).c_str(), 0644), 0);
                   },
                   true, "Permission denied"}),
    [](const auto& info) { return std::string(info.param.what); });

// Run as root from a shared directory such as /tmp, a log link planted by
// another user would make root append to any file. In a sticky
// world-writable directory the link is followed only when it belongs to the
// running user or to the directory's owner; elsewhere a linked log works.
struct PlantedLink {
  const char* what;
  mode_t dir_mode;
  unsigned dir_owner;
  unsigned link_owner;
  bool dangling;  // the link names a file that is not there yet
  bool followed;
};

void PrintTo(const PlantedLink& p, std::ostream* out) {
  *out << p.what;
}

class LogLink : public ::testing::TestWithParam<PlantedLink> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's link";
  }
  TempDir shared_, elsewhere_, inbound_, unpack_;
};

TEST_P(LogLink, IsFollowedOnlyWhereNoOtherUserCouldHavePlantedIt) {
  const PlantedLink& p = GetParam();
  ASSERT_EQ(chmod(shared_.path().c_str(), p.dir_mode), 0);
  ASSERT_EQ(chown(shared_.path().c_str(), p.dir_owner, p.dir_owner), 0);
  const std::string target = elsewhere_ / "target";
  if (!p.dangling) write_file(target, "precious\n");
  const std::string link = shared_ / transfer::kLogFileName;
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), p.link_owner, p.link_owner), 0);
  write_file(inbound_ / "00FF1234.SA0", "bundle");

  const ProgramResult result = run_quotamov({inbound_.path(), unpack_.path(), "0"}, shared_.path());

  const std::string before = p.dangling ? "" : "precious\n";
  if (p.followed) {
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(list_dir(unpack_.path()), Names{"00FF1234.SA0"});
    const std::string text = read_file(target);
    EXPECT_EQ(text.substr(0, before.size()), before);
    EXPECT_EQ(log_messages(link).back(), "Moved file " + unpack_.path() + "/00FF1234.SA0");
  } else {
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "Unable to Open Logfile " + link + ": Permission denied\n");
    EXPECT_EQ(list_dir(inbound_.path()), Names{"00FF1234.SA0"});
    EXPECT_EQ(list_dir(unpack_.path()), Names{});
    if (p.dangling) {
      EXPECT_FALSE(exists(target));
    } else {
      EXPECT_EQ(read_file(target), before);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogLink,
    ::testing::Values(
        PlantedLink{"another_users_link_in_a_sticky_shared_dir", 01777, 0, kOtherUser, false,
                    false},
        PlantedLink{"another_users_dangling_link", 01777, 0, kOtherUser, true, false},
        PlantedLink{"own_link_in_a_sticky_shared_dir", 01777, 0, 0, false, true},
        PlantedLink{"dir_owners_link_in_a_sticky_shared_dir", 01777, kOtherUser, kOtherUser, false,
                    true},
        PlantedLink{"another_users_link_in_an_ordinary_dir", 0755, 0, kOtherUser, false, true},
        PlantedLink{"another_users_link_in_a_sticky_group_dir", 01770, 0, kOtherUser, false, true}),
    [](const auto& info) { return std::string(info.param.what); });

#endif

}  // namespace
