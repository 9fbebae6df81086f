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

// The system's time from the start, moved on by each sleep; every sleep
// asked is noted in `asked`.
class TestClock : public transfer::Clock {
 public:
  explicit TestClock(std::string asked) : asked_(std::move(asked)) {}
  std::int64_t now_ns() override { return start_ + slept_ * 1'000'000'000; }
  bool sleep_seconds(std::uint64_t seconds) override {
    append_file(asked_, std::to_string(seconds) + "\n");
    slept_ += static_cast<std::int64_t>(seconds);
    return true;
  }

 private:
  std::string asked_;
  std::int64_t start_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  std::int64_t slept_ = 0;
};

TEST(ComeBack, RunTakesTheBundlesOnceTheyHaveSettled) {
  const struct {
    const char* settle;
    bool comes_back;
  } cases[] = {{"30", true}, {"3600", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settle);
    TempDir work;
    ASSERT_EQ(mkdir((work / "in").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work / "out").c_str(), 0755), 0);
    write_file(work / "in/0000abcd.mo0", "written just now");
    write_file(work / "in/0000abcd.tu0", "and this");
    const std::string asked = work / "asked";

    const int code = testing_support::run_program_in_child(
        {"--settle", c.settle, "in", "out", "1000"}, work.path(), [asked] {
          static TestClock clock(asked);
          transfer::set_clock(&clock);
        });

    EXPECT_EQ(code, 0);
    if (c.comes_back) {
      // Whole seconds until both have settled, once.
      const std::string slept = read_file(asked);
      EXPECT_TRUE(slept == "30\n" || slept == "29\n") << slept;
      EXPECT_EQ(list_dir(work / "out"), (Names{"0000abcd.mo0", "0000abcd.tu0"}));
      EXPECT_EQ(log_messages(work / transfer::kLogFileName),
                (Names{"Moved file out/0000abcd.mo0", "Moved file out/0000abcd.tu0"}));
    } else {
      EXPECT_FALSE(exists(asked));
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
