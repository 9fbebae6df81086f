#include "transfer/engine/activity_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <regex>
#include <string>

#include "fault_plan.h"
#include "platform/fault_hook.h"
#include "test_support.h"

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::TmpfsMount;
using testing_support::write_file;

const std::regex kStamp("[01][0-9]-[0-3][0-9]-[0-9][0-9] [0-2][0-9]:[0-5][0-9]");

// One run's log in a scratch current directory.
class ActivityLogTest : public ::testing::Test {
 protected:
  transfer::Outcome log_event(const std::string& message) {
    return transfer::log_event(log_, message);
  }
  transfer::Outcome flush_log() { return transfer::flush_log(log_); }
  std::string log_path() const { return work_ / transfer::kLogFileName; }
  std::string log() const { return read_file(log_path()); }

  TempDir work_;
  testing_support::ScopedCurrentDir in_work_{work_.path()};
  transfer::ActivityLog log_;
};

TEST_F(ActivityLogTest, FirstLineCreatesTheLog) {
  ASSERT_FALSE(exists(log_path()));
  const std::time_t before = std::time(nullptr);
  EXPECT_FALSE(log_event("Moved file /var/unpack/00FF1234.MO0"));

  const std::string text = log();
  ASSERT_GE(text.size(), 14u) << text;
  EXPECT_TRUE(std::regex_match(text.substr(0, 14), kStamp)) << text;
  EXPECT_EQ(text.substr(14), " Moved file /var/unpack/00FF1234.MO0\r\n");
  // The stamp is the local time of the call (the minute may just have turned).
  char now[30], earlier[30];
  const std::time_t after = std::time(nullptr);
  std::strftime(earlier, sizeof earlier, "%m-%d-%y %H:%M", std::localtime(&before));
  std::strftime(now, sizeof now, "%m-%d-%y %H:%M", std::localtime(&after));
  EXPECT_TRUE(text.substr(0, 14) == earlier || text.substr(0, 14) == now) << text;
}

TEST_F(ActivityLogTest, TwoLinesInTheOrderOfTheCalls) {
  EXPECT_FALSE(log_event("first"));
  EXPECT_FALSE(log_event("second"));
  const std::string text = log();
  ASSERT_EQ(text.size(), 2 * 15 + 5 + 6 + 4);
  EXPECT_EQ(text.substr(14, 8), " first\r\n");
  EXPECT_EQ(text.substr(22 + 14), " second\r\n");
}

// A new line goes after the last byte, whatever that byte is.
struct Existing {
  const char* what;
  std::string content;
};

void PrintTo(const Existing& e, std::ostream* out) {
  *out << e.what;
}

class ExistingLogTest : public ActivityLogTest, public ::testing::WithParamInterface<Existing> {};

TEST_P(ExistingLogTest, AppendsAfterTheLastByteUnchanged) {
  write_file(log_path(), GetParam().content);
  EXPECT_FALSE(log_event("Moved file /in/X.SU0"));
  const std::string text = log();
  const std::string& old = GetParam().content;
  ASSERT_GE(text.size(), old.size() + 14);
  EXPECT_EQ(text.substr(0, old.size()), old);
  EXPECT_TRUE(std::regex_match(text.substr(old.size(), 14), kStamp)) << text;
  EXPECT_EQ(text.substr(old.size() + 14), " Moved file /in/X.SU0\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ExistingLogTest,
    ::testing::Values(Existing{"whole_line", "01-02-03 04:05 Moved file /a\r\n"},
                      Existing{"no_line_end", "01-02-03 04:05 Moved file /a"},
                      Existing{"ctrl_z", std::string("01-02-03 04:05 Moved file /a\r\n\x1a")},
                      Existing{"empty", ""}),
    [](const auto& info) { return std::string(info.param.what); });

// A FIFO under the log's name has no reader: the log cannot be opened, and
// the run must say so instead of waiting for ever.
TEST_F(ActivityLogTest, FifoUnderTheLogsNameIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo(log_path().c_str(), 0644), 0);
  const transfer::Outcome failed = log_event("Moved file x");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "Unable to Open Logfile " + log_path());
  EXPECT_EQ(failed->error, ENXIO);
}

TEST_F(ActivityLogTest, MessageIsDataNotAFormat) {
  const std::string message = "Moved file /in/100%s%n%d%%/00FF1234.MO0";
  EXPECT_FALSE(log_event(message));
  EXPECT_EQ(log().substr(14), " " + message + "\r\n");
}

// A first open that fails is tried once more, and never so that an
// existing log is emptied.
TEST_F(ActivityLogTest, RetriedOpenCreatesButNeverEmpties) {
  using testing_support::FaultPlan;
  {
    FaultPlan plan({{platform::Op::open, transfer::kLogFileName, EACCES}});
    EXPECT_FALSE(log_event("created on the second try"));
  }
  EXPECT_EQ(log().substr(14), " created on the second try\r\n");
  EXPECT_FALSE(flush_log());

  const std::string kept = log();
  {
    FaultPlan plan({{platform::Op::open, transfer::kLogFileName, EACCES}});
    EXPECT_FALSE(log_event("appended on the second try"));
  }
  EXPECT_EQ(log().substr(0, kept.size()), kept);
  {
    transfer::ActivityLog another;
    FaultPlan plan({{platform::Op::open, transfer::kLogFileName, EACCES, 1},
                    {platform::Op::open, transfer::kLogFileName, EPERM, 2}});
    const transfer::Outcome failed = transfer::log_event(another, "lost");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, "Unable to Open Logfile " + log_path());
    EXPECT_EQ(failed->error, EACCES);  // the first refusal is the one told
  }
}

// A line counts only once it is in the file: a failing write, flush or close
// is a lost line.
struct WriteFault {
  const char* what;
  platform::Op op;
  int error;
};

void PrintTo(const WriteFault& fault, std::ostream* out) {
  *out << fault.what;
}

class LogWriteFaultTest : public ActivityLogTest,
                          public ::testing::WithParamInterface<WriteFault> {};

TEST_P(LogWriteFaultTest, IsUnableToAddToLogfile) {
  write_file(log_path(), "earlier line\r\n");
  transfer::Outcome failed;
  {
    testing_support::FaultPlan plan({{GetParam().op, transfer::kLogFileName, GetParam().error}});
    failed = log_event("Moved file /x");
    if (!failed) failed = flush_log();
  }
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "Unable to add to logfile " + log_path());
  EXPECT_EQ(failed->error, GetParam().error);
  EXPECT_EQ(log().substr(0, 14), "earlier line\r\n");
}

INSTANTIATE_TEST_SUITE_P(Faults, LogWriteFaultTest,
                         ::testing::Values(WriteFault{"write", platform::Op::write, EIO},
                                           WriteFault{"flush", platform::Op::flush, EIO},
                                           WriteFault{"close", platform::Op::close, EDQUOT}),
                         [](const auto& info) { return std::string(info.param.what); });

// The run's lines reach the disk at its end, not one by one.
TEST_F(ActivityLogTest, FlushAtTheEndOfTheRun) {
  EXPECT_FALSE(flush_log());  // no log: nothing to flush
  EXPECT_FALSE(exists(log_path()));

  testing_support::CallCounter counter;
  EXPECT_FALSE(log_event("Moved file /1"));
  EXPECT_FALSE(log_event("Moved file /2"));
  EXPECT_EQ(counter.calls(), 3);  // one open, two appends
  EXPECT_FALSE(flush_log());
}

// A log linked to a device, and a current directory that may be written but
// not read: the lines went where they were sent, and the run is a success.
TEST_F(ActivityLogTest, LogThatCannotBeFlushedLikeAFileIsNoFailure) {
  ASSERT_EQ(symlink("/dev/null", log_path().c_str()), 0);
  EXPECT_FALSE(log_event("Moved file /x"));
  EXPECT_FALSE(flush_log());
  ASSERT_EQ(unlink(log_path().c_str()), 0);

  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  using testing_support::kNobody;
  ASSERT_EQ(chmod(work_.path().c_str(), 0733), 0);
  ASSERT_EQ(chown(work_.path().c_str(), kNobody, kNobody), 0);
  TempDir in, out;
  ASSERT_EQ(chown(in.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(out.path().c_str(), kNobody, kNobody), 0);
  write_file(in / "00FF1234.MO0", "bundle");
  const auto result =
      testing_support::run_quotamov_as(kNobody, {in.path(), out.path(), "0"}, work_.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(exists(out / "00FF1234.MO0"));
  EXPECT_TRUE(exists(log_path()));
}

// A sysop may keep the log elsewhere and link it in.
TEST_F(ActivityLogTest, LinkedLogIsWrittenAndFlushedThroughTheLink) {
  TempDir elsewhere;
  write_file(elsewhere / "quotamov.log", "earlier\r\n");
  ASSERT_EQ(symlink((elsewhere / "quotamov.log").c_str(), log_path().c_str()), 0);
  EXPECT_FALSE(log_event("Moved file /x"));
  EXPECT_FALSE(flush_log());
  EXPECT_EQ(read_file(elsewhere / "quotamov.log").substr(0, 9), "earlier\r\n");
  EXPECT_EQ(read_file(elsewhere / "quotamov.log").substr(9 + 14), " Moved file /x\r\n");
}

// Real filesystems: a read-only and a full one as the current directory.
class LogFilesystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk_.mounted()) GTEST_SKIP() << "tmpfs for the current directory: " << disk_.error();
  }
  TmpfsMount disk_{"size=4k"};
};

TEST_F(LogFilesystemTest, ReadOnlyDirectoryIsUnableToOpenLogfile) {
  for (bool log_there : {false, true}) {
    SCOPED_TRACE(log_there ? "existing log" : "no log yet");
    ASSERT_TRUE(disk_.remount("rw"));
    if (log_there) write_file(disk_ / transfer::kLogFileName, "kept\r\n");
    ASSERT_TRUE(disk_.remount("ro"));
    testing_support::ScopedCurrentDir in_disk(disk_.path());
    transfer::ActivityLog log;
    const transfer::Outcome failed = transfer::log_event(log, "Moved file /x");
    ASSERT_TRUE(failed);
    // Named by its full path: the current directory is where it is.
    EXPECT_EQ(failed->message, "Unable to Open Logfile " + (disk_ / transfer::kLogFileName));
    EXPECT_EQ(failed->error, EROFS);
    if (log_there) {
      EXPECT_EQ(read_file(disk_ / transfer::kLogFileName), "kept\r\n");
    }
  }
}

TEST_F(LogFilesystemTest, FullDiskIsUnableToAddToLogfile) {
  // The one page of the disk is all but full: the line does not fit.
  const std::string earlier(4096 - 4, 'x');
  write_file(disk_ / transfer::kLogFileName, earlier);
  testing_support::ScopedCurrentDir in_disk(disk_.path());
  transfer::ActivityLog log;
  const transfer::Outcome failed = transfer::log_event(log, "Moved file /x");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "Unable to add to logfile " + (disk_ / transfer::kLogFileName));
  EXPECT_EQ(failed->error, ENOSPC);
  EXPECT_EQ(read_file(disk_ / transfer::kLogFileName).substr(0, earlier.size()), earlier);
}

}  // namespace
