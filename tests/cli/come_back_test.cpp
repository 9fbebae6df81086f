// A run that kept bundles only because they had not settled comes back for
// them once they have, when that is within a minute: the rule in a table,
// whole runs on the engine's clock (a test's, so that nothing sleeps), and
// a stop while it waits.
#include "transfer/cli/come_back.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "transfer/engine/activity_log.h"
#include "transfer/engine/clock.h"

namespace {

using testing_support::append_file;
using testing_support::exists;
using testing_support::list_dir;
using testing_support::log_messages;
using testing_support::read_file;
using testing_support::StartedProgram;
using testing_support::TempDir;
using testing_support::write_file;
using transfer::Tally;

using Names = std::vector<std::string>;

TEST(ComeBack, OnlyForSettlingThatEndsSoon) {
  const Tally settling{.kept_for_settle = 2};
  const struct {
    const char* what;
    Tally tally;
    std::uint64_t wait;
    std::optional<std::uint64_t> after;
  } cases[] = {
      {"kept to settle, soon", settling, 5, 5},
      {"the longest wait allowed", settling, transfer::kComeBackSeconds,
       transfer::kComeBackSeconds},
      {"a second longer: the timer's", settling, transfer::kComeBackSeconds + 1, std::nullopt},
      {"no known wait (a change time ahead of the clock)", settling, 0, std::nullopt},
      {"nothing kept to settle", Tally{.moved_bundles = 1}, 5, std::nullopt},
      {"the limit reached too", Tally{.kept_for_quota = 1, .kept_for_settle = 1}, 5, std::nullopt},
      {"no room", Tally{.kept_for_room = 1, .kept_for_settle = 1}, 5, std::nullopt},
      {"the backlog fills the limit", Tally{.kept_for_top_up = 1, .kept_for_settle = 1}, 5,
       std::nullopt},
      {"a failed move", Tally{.failed = 1, .kept_for_settle = 1}, 5, std::nullopt},
      // What no pass will ever take does not hold the others back.
      {"files a .tic names, strict names",
       Tally{.kept_for_settle = 1, .kept_for_strict = 1, .kept_for_tic = 1}, 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(transfer::come_back_after(c.tally, c.wait), c.after);
  }
  // One run: what either pass moved, what the second left.
  const Tally both = transfer::joined(
      Tally{.moved_bundles = 1, .moved_bytes = 10, .kept_for_settle = 2, .skipped = 1},
      Tally{.moved_bundles = 2, .moved_bytes = 30, .kept_for_quota = 1});
  EXPECT_EQ(both.moved_bundles, 3u);
  EXPECT_EQ(both.moved_bytes, 40u);
  EXPECT_EQ(both.skipped, 1u);
  EXPECT_EQ(both.kept_for_settle, 0u);
  EXPECT_EQ(both.kept_for_quota, 1u);
}

// The system's time, moved on by each sleep; every sleep asked is noted in
// `asked`. The mailer writes `rewritten` again as each of the first
// `rewrites` waits ends.
class TestClock : public transfer::Clock {
 public:
  TestClock(std::string asked, std::string rewritten, int rewrites)
      : asked_(std::move(asked)), rewritten_(std::move(rewritten)), rewrites_(rewrites) {}
  std::int64_t now_ns() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count() +
           slept_ * 1'000'000'000;
  }
  bool sleep_seconds(std::uint64_t seconds) override {
    append_file(asked_, std::to_string(seconds) + "\n");
    if (rewrites_ > 0) {
      --rewrites_;
      append_file(rewritten_, " and more");  // its change time: now, by the system's clock
      return true;
    }
    slept_ += static_cast<std::int64_t>(seconds);
    return true;
  }

 private:
  std::string asked_;
  std::string rewritten_;
  int rewrites_;
  std::int64_t slept_ = 0;
};

TEST(ComeBack, RunTakesTheBundlesOnceTheyHaveSettled) {
  const struct {
    const char* settle;
    int rewrites;  // of one bundle, at the end of a wait
    int waits;
    bool moved;
  } cases[] = {
      {"30", 0, 1, true},
      {"30", 1, 2, true},
      // Written on and on: a few times, then it is the timer's.
      {"30", 100, transfer::kComeBackPasses, false},
      {"3600", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.settle) + ", rewritten " + std::to_string(c.rewrites));
    TempDir work;
    ASSERT_EQ(mkdir((work / "in").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work / "out").c_str(), 0755), 0);
    write_file(work / "in/0000abcd.mo0", "written just now");
    write_file(work / "in/0000abcd.tu0", "and this");
    const std::string asked = work / "asked";
    const std::string rewritten = work / "in/0000abcd.tu0";
    const int rewrites = c.rewrites;

    const int code = testing_support::run_program_in_child(
        {"--settle", c.settle, "in", "out", "1000"}, work.path(), [asked, rewritten, rewrites] {
          static TestClock clock(asked, rewritten, rewrites);
          transfer::set_clock(&clock);
        });

    EXPECT_EQ(code, 0);
    // Whole seconds until all have settled (29 when a second turned since
    // they were written), once for each wait.
    std::istringstream slept(exists(asked) ? read_file(asked) : "");
    int waits = 0;
    for (std::string line; std::getline(slept, line); ++waits)
      EXPECT_TRUE(line == "30" || line == "29") << line;
    EXPECT_EQ(waits, c.waits);
    if (c.moved) {
      EXPECT_EQ(list_dir(work / "out"), (Names{"0000abcd.mo0", "0000abcd.tu0"}));
      EXPECT_EQ(log_messages(work / transfer::kLogFileName),
                (Names{"Moved file out/0000abcd.mo0", "Moved file out/0000abcd.tu0"}));
    } else {
      EXPECT_EQ(list_dir(work / "in"), (Names{"0000abcd.mo0", "0000abcd.tu0"}));
      EXPECT_EQ(list_dir(work / "out"), Names{});
    }
  }
}

TEST(ComeBack, StopWhileWaitingEndsByTheSignal) {
  TempDir work;
  ASSERT_EQ(mkdir((work / "in").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((work / "out").c_str(), 0755), 0);
  write_file(work / "in/0000abcd.mo0", "written just now");

  StartedProgram run({"--settle", "30", "in", "out", "1000"}, work.path());
  // 30 whole seconds, or 29 when a second turned since it was written.
  ASSERT_TRUE(run.wait_for_output(" seconds for 1 bundle to settle\n", 10)) << run.out();
  EXPECT_NE(run.out().find("Waiting "), std::string::npos);
  ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
  const testing_support::ProgramResult result = run.finish();

  EXPECT_EQ(result.exit_code, 128 + SIGTERM);
  EXPECT_EQ(list_dir(work / "in"), Names{"0000abcd.mo0"});
  EXPECT_EQ(list_dir(work / "out"), Names{});
}

}  // namespace
