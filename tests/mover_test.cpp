/*
 * Exercises moving a bundle by rename and by copy, and checks the source, destination, log and
 * returned error after each success or failure. Tests built on MoverTest call move_bundle in this
 * process: SetUp resets the global survey, a test sets same_drive to choose between rename and
 * copy, arms I/O faults if it needs them, and then calls move(). An Outcome that tests true is a
 * failure carrying a message and an error number. Tests built on MoverRunTest start the whole
 * program instead and judge it by exit code, standard error and what is left on disk.
 */
#include "transfer/mover.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "test_support.h"
#include "transfer/activity_log.h"
#include "transfer/survey.h"

namespace {

using testing_support::exists;
using testing_support::list_dir;
using testing_support::log_messages;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::run_quotamov;
using testing_support::TempDir;
using testing_support::TmpfsMount;
using testing_support::write_file;

using Names = std::vector<std::string>;

// Uses lstat, so a link put in place of the file would show its own inode and not its target's.
// The struct starts zeroed, so a path that cannot be examined gives 0 and not a random value.
ino_t inode_of(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_ino;
}

// move_bundle in this process: the log goes to a scratch current directory.
class MoverTest : public ::testing::Test {
 protected:
  // The survey is a global that outlives each test, so a same_drive set by one test would
  // otherwise choose the path of the next.
  void SetUp() override {
    testing_support::reset_screen_state();
    transfer::survey = transfer::SurveyResults{};
  }
  // A fault that was armed but never reached must not fire in a later test of the same process.
  void TearDown() override { platform::clear_io_faults(); }

  // Adds the trailing slash to both directories, so callers pass them without one. The log lines
  // and messages the tests expect hold a single slash before the name.
  transfer::Outcome move(const std::string& name, const std::string& dest_dir) {
    return transfer::move_bundle(name, source_.path() + "/", dest_dir + "/");
  }
  std::vector<std::string> logged() { return log_messages(work_ / transfer::kLogFileName); }
  bool log_exists() { return exists(work_ / transfer::kLogFileName); }

  TempDir work_;
  // Must stay below work_, whose path it takes when built. Members are destroyed in reverse, so
  // this scope also ends before work_ goes.
  testing_support::ScopedCurrentDir in_work_{work_.path()};
  TempDir source_;
  TempDir dest_;
};

// The inode is the proof of a rename: a copy would have the same bytes but a new inode. It is read
// before the move, because the source name is gone afterwards.
TEST_F(MoverTest, RenameWithinAFilesystemKeepsTheFile) {
  transfer::survey.same_drive = true;
  write_file(source_ / "00FF1234.MO0", "bundle");
  const ino_t before = inode_of(source_ / "00FF1234.MO0");

  EXPECT_FALSE(move("00FF1234.MO0", dest_.path()));

  EXPECT_EQ(inode_of(dest_ / "00FF1234.MO0"), before);
  EXPECT_EQ(read_file(dest_ / "00FF1234.MO0"), "bundle");
  EXPECT_TRUE(list_dir(source_.path()).empty());
  EXPECT_EQ(logged(), Names{"Moved file " + dest_.path() + "/00FF1234.MO0"});
  // The line stands in the window before anything is tried.
  EXPECT_EQ(testing_support::screen_text(1, 1, 21), "'Moving' 00FF1234.MO0");
}

// The copy path; the destination is a second filesystem.
class CopyTest : public MoverTest, public ::testing::WithParamInterface<std::size_t> {
 protected:
  // Overriding hides the base SetUp, so it is called by hand. A skip raised here keeps the test
  // body from running, so a machine that cannot mount a tmpfs reports skipped tests, not failed
  // ones.
  void SetUp() override {
    MoverTest::SetUp();
    if (!tmpfs_->mounted()) GTEST_SKIP() << "destination tmpfs: " << tmpfs_->error();
  }
  // Four megabytes leave ample room for the largest size tried, 1 << 20 bytes, so these copies
  // cannot fail for lack of space.
  std::unique_ptr<TmpfsMount> tmpfs_ = std::make_unique<TmpfsMount>("size=4m");
};

TEST_P(CopyTest, CopiesByteForByteThenDeletesTheSource) {
  const std::string bytes = pattern_bytes(GetParam(), 7);
  write_file(source_ / "00ff1234.su0", bytes);

  EXPECT_FALSE(move("00ff1234.su0", tmpfs_->path()));

  EXPECT_EQ(list_dir(tmpfs_->path()), Names{"00ff1234.su0"});  // and no temporary
  // Compared inside EXPECT_TRUE so that a mismatch does not print up to a megabyte of bytes.
  EXPECT_TRUE(read_file(tmpfs_->path() + "/00ff1234.su0") == bytes);
  EXPECT_TRUE(list_dir(source_.path()).empty());
  EXPECT_EQ(logged(), Names{"Moved file " + tmpfs_->path() + "/00ff1234.su0"});
}

// The sizes sit on the edges of the copy loop: nothing at all, one byte, exactly one and two
// chunks (where no short last chunk marks the end), three chunks with a 123-byte tail, and a
// longer run.
INSTANTIATE_TEST_SUITE_P(Sizes, CopyTest,
                         ::testing::Values(0, 1, transfer::kCopyChunk, 2 * transfer::kCopyChunk,
                                           3 * transfer::kCopyChunk + 123, 1 << 20));

// A name the destination already holds: the waiting bundle is neither
// replaced nor emptied, and nothing moves.
TEST_F(MoverTest, DestinationNameTakenEndsWithFileExists) {
  // Both directories are ordinary scratch ones in either round; the survey flag alone decides
  // which path is taken, and both must end in the same way.
  for (bool same_drive : {true, false}) {
    SCOPED_TRACE(same_drive ? "same filesystem" : "copy");
    transfer::survey.same_drive = same_drive;
    write_file(source_ / "00FF1234.TH0", "new bundle");
    write_file(dest_ / "00FF1234.TH0", "bundle still waiting");

    const transfer::Outcome failed = move("00FF1234.TH0", dest_.path());

    // An ASSERT, since the lines below read through the outcome and there is nothing to read if
    // the move succeeded.
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, "Unable to Open Destination File");
    EXPECT_EQ(failed->error, EEXIST);
    EXPECT_EQ(read_file(source_ / "00FF1234.TH0"), "new bundle");
    EXPECT_EQ(read_file(dest_ / "00FF1234.TH0"), "bundle still waiting");
    EXPECT_EQ(list_dir(dest_.path()), Names{"00FF1234.TH0"});
    // A refusal before any copying starts is only returned. A copy that fails midway, by contrast,
    // also writes its message to the log.
    EXPECT_FALSE(log_exists());
  }
}

// The name is never created, which looks to move_bundle just like a file removed after the search.
// Rename and copy must report it with the same message and error number.
TEST_F(MoverTest, VanishedSourceIsUnableToOpenSourceFile) {
  for (bool same_drive : {true, false}) {
    SCOPED_TRACE(same_drive ? "same filesystem" : "copy");
    transfer::survey.same_drive = same_drive;
    const transfer::Outcome failed = move("GONE.MO0", dest_.path());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, "Unable to Open Source File");
    EXPECT_EQ(failed->error, ENOENT);
    EXPECT_TRUE(list_dir(dest_.path()).empty());
    EXPECT_FALSE(log_exists());
  }
}

// Something other than a plain file put under a bundle's name after the
// search found it: it is neither followed, nor read, nor moved.
TEST_F(MoverTest, SwappedInLinkOrFifoIsNeverFollowedOrRead) {
  write_file(work_ / "secret", "not a bundle");
  for (bool same_drive : {true, false}) {
    SCOPED_TRACE(same_drive ? "same filesystem" : "copy");
    transfer::survey.same_drive = same_drive;
    // The target exists and is readable, so code that followed the link would succeed and move the
    // wrong content; a dangling link would not reveal that.
    ASSERT_EQ(symlink((work_ / "secret").c_str(), (source_ / "LINK.MO0").c_str()), 0);
    ASSERT_EQ(mkfifo((source_ / "FIFO.MO0").c_str(), 0644), 0);

    for (const char* name : {"LINK.MO0", "FIFO.MO0"}) {
      SCOPED_TRACE(name);
      const transfer::Outcome failed = move(name, dest_.path());  // would hang on a FIFO read
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->message, "Unable to Open Source File");
    }
    // Both entries must still be there, and are expected in name order, not in the order they were
    // made.
    EXPECT_EQ(list_dir(source_.path()), (Names{"FIFO.MO0", "LINK.MO0"}));
    EXPECT_TRUE(list_dir(dest_.path()).empty());
    EXPECT_FALSE(log_exists());
    // The next round makes both names again, and symlink and mkfifo fail on a name that exists.
    unlink((source_ / "LINK.MO0").c_str());
    unlink((source_ / "FIFO.MO0").c_str());
  }
}

// Faults a real disk does not give on demand. Each leaves the source whole,
// no temporary and no partial bundle, and reports the failed call's error.
struct Fault {
  // Also becomes the suffix of the test's name, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char* what;
  platform::IoOp op;
  // Counted from 1 among calls of the same operation: kRead with 2 lets the first read through and
  // fails the second.
  int nth;
  int error;
};

class CopyFaultTest : public MoverTest, public ::testing::WithParamInterface<Fault> {};

// One message serves every fault, so the error number is what tells them apart. The log must hold
// that message alone, with no line claiming a move.
TEST_P(CopyFaultTest, FailedCopyKeepsTheSourceAndLeavesNoFile) {
  const Fault& fault = GetParam();
  transfer::survey.same_drive = false;
  // Three chunks and five bytes make sure there is a second read and a second write to fail, with
  // part of the data already copied.
  const std::string bytes = pattern_bytes(3 * transfer::kCopyChunk + 5, 3);
  write_file(source_ / "00FF1234.WE0", bytes);
  platform::fail_nth_call(fault.op, fault.nth, fault.error);

  const transfer::Outcome failed = move("00FF1234.WE0", dest_.path());

  const std::string src = source_.path() + "/00FF1234.WE0";
  const std::string dst = dest_.path() + "/00FF1234.WE0";
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "ERROR Copying " + src + " to " + dst);
  EXPECT_EQ(failed->error, fault.error) << std::strerror(failed->error);
  EXPECT_TRUE(read_file(src) == bytes);
  EXPECT_TRUE(list_dir(dest_.path()).empty());
  EXPECT_EQ(logged(), Names{"ERROR Copying " + src + " to " + dst});
}

// The counts choose the moment of failure. Sync 1 is the file's own flush and sync 2 the
// directory's, so the last case fails after all the data has been written, and the destination
// must still end up empty.
INSTANTIATE_TEST_SUITE_P(
    Faults, CopyFaultTest,
    ::testing::Values(Fault{"first_read", platform::IoOp::kRead, 1, EIO},
                      Fault{"read_after_a_chunk", platform::IoOp::kRead, 2, EIO},
                      Fault{"write", platform::IoOp::kWrite, 2, ENOSPC},
                      Fault{"file_flush", platform::IoOp::kSync, 1, EIO},
                      Fault{"file_close", platform::IoOp::kClose, 2, EDQUOT},
                      Fault{"directory_flush", platform::IoOp::kSync, 2, EROFS}),
    [](const auto& info) { return std::string(info.param.what); });

// Where the filesystem has no unnamed files the copy goes into a hidden file
// first; that file never stays behind either.
TEST_F(MoverTest, WithoutUnnamedFilesTheCopyGoesThroughAHiddenFile) {
  transfer::survey.same_drive = false;
  const std::string bytes = pattern_bytes(2 * transfer::kCopyChunk + 1, 8);
  // Only this open fails. The ones after it go through, which lets the copy fall back to the
  // hidden file.
  const int kUnnamedOpen = 2;  // after the source's

  write_file(source_ / "00FF1234.MO0", bytes);
  platform::fail_nth_call(platform::IoOp::kOpen, kUnnamedOpen, EOPNOTSUPP);
  EXPECT_FALSE(move("00FF1234.MO0", dest_.path()));
  EXPECT_EQ(list_dir(dest_.path()), Names{"00FF1234.MO0"});
  EXPECT_TRUE(read_file(dest_ / "00FF1234.MO0") == bytes);
  EXPECT_FALSE(exists(source_ / "00FF1234.MO0"));

  // A new name is needed, because the first bundle now stands in the destination and would end the
  // move with EEXIST before any write.
  write_file(source_ / "00FF1235.MO0", bytes);
  // Two faults are armed together: the first forces the hidden file, the second fails its second
  // write, when it already holds part of the bundle. The listing below must then show the first
  // bundle alone.
  platform::fail_nth_call(platform::IoOp::kOpen, kUnnamedOpen, EOPNOTSUPP);
  platform::fail_nth_call(platform::IoOp::kWrite, 2, ENOSPC);
  const transfer::Outcome failed = move("00FF1235.MO0", dest_.path());
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error, ENOSPC);
  EXPECT_EQ(list_dir(dest_.path()), Names{"00FF1234.MO0"});
  EXPECT_TRUE(read_file(source_ / "00FF1235.MO0") == bytes);
}

// The real program for what ends the run: exit code, standard error, disk.
class MoverRunTest : public ::testing::Test {
 protected:
  TempDir work_;
  TempDir source_;
};

// 200 KiB cannot fit in a 64 KiB filesystem, so the space runs out with the copy under way.
// Standard error gets the message and the system's error text; the log gets the message alone.
TEST_F(MoverRunTest, DiskFullMidCopy) {
  TmpfsMount small("size=64k");
  if (!small.mounted()) GTEST_SKIP() << "small tmpfs: " << small.error();
  const std::string bytes = pattern_bytes(200 * 1024, 5);
  write_file(source_ / "00FF1234.MO0", bytes);

  const auto result = run_quotamov({source_.path(), small.path(), "0"}, work_.path());

  const std::string message =
      "ERROR Copying " + source_.path() + "/00FF1234.MO0 to " + small.path() + "/00FF1234.MO0";
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, message + ": No space left on device\n");
  EXPECT_EQ(log_messages(work_ / transfer::kLogFileName), Names{message});
  EXPECT_TRUE(read_file(source_ / "00FF1234.MO0") == bytes);
  EXPECT_TRUE(list_dir(small.path()).empty());  // no partial bundle, no temporary
}

// The same directory given twice, or one written two ways: the copy must
// not read and write one file.
TEST_F(MoverRunTest, OneDirectoryAsSourceAndDestination) {
  ASSERT_EQ(symlink(source_.path().c_str(), (work_ / "alias").c_str()), 0);
  const std::string bytes = pattern_bytes(20000, 9);
  write_file(source_ / "00FF1234.SA0", bytes);
  // Four spellings of one directory: as given, with a trailing slash, through its parent, and
  // through a link. For /tmp/ab the third is /tmp/ab/../ab. Comparing path strings would miss the
  // last three. Nothing moves in any round, so one source file serves them all.
  for (const std::string& dest :
       {source_.path(), source_.path() + "/",
        source_.path() + "/../" + source_.path().substr(source_.path().rfind('/') + 1),
        work_ / "alias"}) {
    SCOPED_TRACE(dest);
    const auto result = run_quotamov({source_.path(), dest, "0"}, work_.path());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "Unable to Open Destination File: File exists\n");
    EXPECT_TRUE(read_file(source_ / "00FF1234.SA0") == bytes);
    EXPECT_EQ(list_dir(source_.path()), Names{"00FF1234.SA0"});
    EXPECT_FALSE(exists(work_ / transfer::kLogFileName));
  }
}

// Shows the order of a move: copy, then log, then delete. With the log refused, the finished copy
// stays and the source has not yet been deleted.
TEST_F(MoverRunTest, UnwritableLogAfterACompletedCopyKeepsBothCopies) {
  TmpfsMount dest("size=1m");
  TmpfsMount log_dir("size=64k");
  if (!dest.mounted() || !log_dir.mounted()) GTEST_SKIP() << "tmpfs: " << dest.error();
  // A read-only mount refuses writes even to root, which permission bits would not. The log has a
  // mount of its own so that the destination stays writable.
  ASSERT_TRUE(log_dir.remount("ro"));
  const std::string bytes = pattern_bytes(10000, 2);
  write_file(source_ / "00FF1234.FR0", bytes);

  const auto result = run_quotamov({source_.path(), dest.path(), "0"}, log_dir.path());

  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "Unable to Open Logfile: Read-only file system\n");
  EXPECT_TRUE(read_file(source_ / "00FF1234.FR0") == bytes);
  EXPECT_TRUE(read_file(dest / "00FF1234.FR0") == bytes);
  EXPECT_EQ(list_dir(dest.path()), Names{"00FF1234.FR0"});
}

// A run killed in the middle of a copy (here by the file size limit, which
// ends the process with SIGXFSZ on the write that passes it) leaves nothing
// in the destination: the copy had no name yet.
TEST_F(MoverRunTest, RunKilledMidCopyLeavesNothingBehind) {
  TmpfsMount dest("size=1m");
  if (!dest.mounted()) GTEST_SKIP() << "tmpfs: " << dest.error();
  const std::string bytes = pattern_bytes(6 * transfer::kCopyChunk, 4);
  write_file(source_ / "00FF1234.TU0", bytes);

  const auto result =
      run_quotamov({source_.path(), dest.path(), "0"}, work_.path(), {}, [] {
        // The limit is two of the bundle's six chunks, so the signal arrives with about a third of
        // the copy written.
        const rlimit limit{2 * transfer::kCopyChunk, 2 * transfer::kCopyChunk};
        setrlimit(RLIMIT_FSIZE, &limit);
      });

  // A death by signal is reported as 128 plus its number; SIGXFSZ is 25 on x86 Linux, which gives
  // 153.
  EXPECT_EQ(result.exit_code, 128 + SIGXFSZ);
  EXPECT_TRUE(read_file(source_ / "00FF1234.TU0") == bytes);
  EXPECT_EQ(list_dir(dest.path()), Names{});
}

// An unpacking directory that others may write into but not read (a drop
// box) still takes bundles from another filesystem.
TEST_F(MoverRunTest, WriteOnlyDestinationTakesACopy) {
  TmpfsMount dest("size=1m");
  if (!dest.mounted()) GTEST_SKIP() << "tmpfs: " << dest.error();
  // Being constexpr, it can be used in the lambda below without a capture.
  constexpr uid_t kNobody = 65534;
  const std::string drop = dest / "drop";
  ASSERT_EQ(mkdir(drop.c_str(), 0733), 0);
  // mkdir's mode is cut by the umask: with 022, 0733 would become 0711 and others could not write.
  // chmod sets the exact bits.
  ASSERT_EQ(chmod(drop.c_str(), 0733), 0);
  // Deleting the source and creating the log need write permission on their directories, so both
  // are handed to the user the program will run as.
  ASSERT_EQ(chown(source_.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(work_.path().c_str(), kNobody, kNobody), 0);
  const std::string bytes = pattern_bytes(3 * transfer::kCopyChunk, 6);
  write_file(source_ / "00FF1234.TH0", bytes);

  const auto result = run_quotamov({source_.path(), drop, "0"}, work_.path(), {}, [] {
    // The group goes first, because once the user is dropped the process may no longer change its
    // group. Should either call fail, exit code 125 fails the test instead of letting the program
    // run with full rights.
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
  });

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(testing_support::exists(source_ / "00FF1234.TH0"));
  EXPECT_TRUE(read_file(drop + "/00FF1234.TH0") == bytes);
  EXPECT_EQ(log_messages(work_ / transfer::kLogFileName),
            Names{"Moved file " + drop + "/00FF1234.TH0"});
}

}  // namespace
