// Hidden files that a run leaves nowhere: the temporaries of a dead run are
// removed by the next, and the log's trial file never stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "test_support.h"
#include "transfer/engine/activity_log.h"

namespace {

using testing_support::list_dir;
using testing_support::log_messages;
using testing_support::TempDir;
using testing_support::write_file;

using Names = std::vector<std::string>;

// A killed run's hidden temporaries are removed before the free space is
// asked, each logged; one that a running run holds stays.
TEST(Leftovers, NextRunRemovesADeadRunsHiddenTemporaries) {
  TempDir work, in, out;
  write_file(in / "00ff0001.mo0", "bundle");
  write_file(out / ".quotamov-99999-7.tmp", std::string(3000, 'x'));
  write_file(out / ".quotamov-99999-8.tmp", "a running copy");
  const int held = open((out / ".quotamov-99999-8.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  const auto result = testing_support::run_quotamov({in.path(), out.path(), "0"}, work.path());
  close(held);

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(list_dir(out.path()), (Names{".quotamov-99999-8.tmp", "00ff0001.mo0"}));
  EXPECT_EQ(log_messages(work / transfer::kLogFileName),
            (Names{"Removed leftover " + out.path() + "/.quotamov-99999-7.tmp (3000 bytes)",
                   "Moved file " + out.path() + "/00ff0001.mo0"}));
}

// Where the current directory has no unnamed files, the file that proves a
// new log can be made there is a hidden one: it is removed again.
TEST(Leftovers, TrialOfTheLogLeavesNoHiddenFile) {
  TempDir work;
  testing_support::ScopedCurrentDir in_work(work.path());
  transfer::ActivityLog log;
  {
    testing_support::FaultPlan plan({{platform::Op::open, "(temporary)", EOPNOTSUPP}});
    EXPECT_FALSE(transfer::prove_log(log));
  }
  EXPECT_EQ(list_dir(work.path()), Names{});
}

}  // namespace
