// One run at a time on an inbound, with real processes: a run waits for the
// lock on its source directory before it touches anything, says so once on
// standard output, and can be stopped by a signal while it waits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"
#include "transfer/cli/run.h"
#include "transfer/engine/activity_log.h"

namespace {

using testing_support::DirectoryLock;
using testing_support::list_dir;
using testing_support::log_messages;
using testing_support::ProgramResult;
using testing_support::StartedProgram;
using testing_support::TempDir;
using testing_support::write_file;

using Names = std::vector<std::string>;

const std::string kBanner = std::string(
                                "\nParcel Quota Mover Version 0.30 - Released for Non-Commercial "
                                "Distribution\n") +
                            transfer::notice_line + "\n\n";
const std::string kWaiting = "Waiting for another quotamov run on in/ to finish\n";
constexpr double kPatience = 10;  // seconds for a program to reach a point

class SourceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(in().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(out().c_str(), 0755), 0);
  }
  std::string in(const std::string& name = "") const { return work_ / ("in/" + name); }
  std::string out(const std::string& name = "") const { return work_ / ("out/" + name); }

  // Some time for a waiting run to do what it must not.
  static void let_it_run() { usleep(300 * 1000); }

  TempDir work_;
};

TEST_F(SourceLockTest, RunWaitsForTheLockThenMakesItsOwnPass) {
  write_file(in("00ff0001.mo0"), "monday");
  DirectoryLock other_run(in());
  ASSERT_TRUE(other_run.held());

  StartedProgram run({"in", "out", "100"}, work_.path());
  ASSERT_TRUE(run.wait_for_output(kBanner + kWaiting, kPatience)) << run.out();
  let_it_run();
  // Nothing touched while it waits: not even the probe file.
  EXPECT_EQ(list_dir(in()), Names{"00ff0001.mo0"});
  EXPECT_EQ(list_dir(out()), Names{});
  EXPECT_EQ(list_dir(work_.path()), (Names{"in", "out"}));

  other_run.release();
  const ProgramResult result = run.finish();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, kBanner + kWaiting);  // said once
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(list_dir(out()), Names{"00ff0001.mo0"});
  EXPECT_EQ(list_dir(in()), Names{});
}

// Two real runs on one inbound: the second waits until the first is done,
// even while the first is held up in the middle of its moves, so no bundle
// is taken twice.
TEST_F(SourceLockTest, SecondRunWaitsForTheWholeFirstRun) {
  constexpr int kBundles = 5000;
  Names all;
  for (int i = 0; i < kBundles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%08x.tu0", i);
    all.push_back(name);
    write_file(in(name), "");
  }

  StartedProgram first({"in", "out", "4000000000"}, work_.path());
  // Held up once it is under way. (Looking at the lock before would take it
  // for a moment, and the first run might find it held.)
  const auto under_way = [&] { return list_dir(in()).size() < all.size(); };
  for (int i = 0; i < 5000 && !under_way(); ++i) usleep(1000);
  ASSERT_TRUE(under_way()) << "the first run never got going";
  ASSERT_EQ(kill(first.pid(), SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(first.pid(), &status, WUNTRACED), first.pid());
  ASSERT_TRUE(WIFSTOPPED(status)) << "the first run ended before it could be held up";
  EXPECT_FALSE(DirectoryLock(in()).held());
  const std::size_t moved_by_first = list_dir(out()).size();

  StartedProgram second({"in", "out", "4000000000"}, work_.path());
  ASSERT_TRUE(second.wait_for_output(kBanner + kWaiting, kPatience)) << second.out();
  let_it_run();
  EXPECT_EQ(list_dir(out()).size(), moved_by_first);

  ASSERT_EQ(kill(first.pid(), SIGCONT), 0);
  const ProgramResult first_result = first.finish();
  const ProgramResult second_result = second.finish();
  EXPECT_EQ(first_result.exit_code, 0) << first_result.err;
  EXPECT_EQ(first_result.out, kBanner);
  EXPECT_EQ(second_result.exit_code, 0) << second_result.err;
  EXPECT_EQ(second_result.err, "");
  EXPECT_EQ(list_dir(out()), all);
  EXPECT_EQ(list_dir(in()), (Names{}));
  // Each bundle logged once: the second run found nothing left to move.
  const Names logged = log_messages(work_ / transfer::kLogFileName);
  EXPECT_EQ(logged.size(), all.size());
  EXPECT_EQ(std::set<std::string>(logged.begin(), logged.end()).size(), all.size());
}

struct StopCase {
  int signal_number;
  bool ignored_at_start;  // nohup, or a background job of a script
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << sigabbrev_np(c.signal_number) << (c.ignored_at_start ? " ignored" : "");
}

class StopWhileWaiting : public SourceLockTest, public ::testing::WithParamInterface<StopCase> {};

// A run stopped while it waits ends by the signal and has touched nothing;
// a signal that was ignored when it started stays ignored.
TEST_P(StopWhileWaiting, EndsByTheSignalUnlessItWasIgnored) {
  const StopCase c = GetParam();
  write_file(in("00ff0001.we0"), "wednesday");
  DirectoryLock other_run(in());
  ASSERT_TRUE(other_run.held());

  StartedProgram run({"in", "out", "100"}, work_.path(), {}, [&c] {
    if (c.ignored_at_start) signal(c.signal_number, SIG_IGN);
    const rlimit no_core{0, 0};  // SIGQUIT's default would leave one here
    setrlimit(RLIMIT_CORE, &no_core);
  });
  ASSERT_TRUE(run.wait_for_output(kWaiting, kPatience)) << run.out();
  ASSERT_EQ(kill(run.pid(), c.signal_number), 0);
  if (c.ignored_at_start) {
    let_it_run();
    other_run.release();
  }
  const ProgramResult result = run.finish();

  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, kBanner + kWaiting);
  if (c.ignored_at_start) {
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(list_dir(out()), Names{"00ff0001.we0"});
  } else {
    EXPECT_EQ(result.exit_code, 128 + c.signal_number);
    EXPECT_EQ(list_dir(work_.path()), (Names{"in", "out"}));
    EXPECT_EQ(list_dir(in()), Names{"00ff0001.we0"});
    EXPECT_EQ(list_dir(out()), Names{});
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, StopWhileWaiting,
                         ::testing::Values(StopCase{SIGINT, false}, StopCase{SIGTERM, false},
                                           StopCase{SIGHUP, false}, StopCase{SIGQUIT, false},
                                           StopCase{SIGHUP, true}, StopCase{SIGINT, true}),
                         [](const auto& info) {
                           return std::string(sigabbrev_np(info.param.signal_number)) +
                                  (info.param.ignored_at_start ? "_ignored" : "");
                         });

}  // namespace
