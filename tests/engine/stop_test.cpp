// A stop asked at a chosen moment of a run (as SIGTERM would ask it): the
// copy under way ends before its next chunk, what is batched but not named
// is dropped with its sources kept, and nothing further is opened, named or
// logged.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault_hook.h"
#include "platform/signals.h"
#include "test_support.h"
#include "transfer/engine/activity_log.h"
#include "transfer/engine/mover.h"

namespace {

using testing_support::exists;
using testing_support::list_dir;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

using Names = std::vector<std::string>;

struct StopCase {
  const char* what;
  platform::Op op;   // the stop is asked at this call
  const char* name;  // on this bundle in the inbound
  int nth;
  unsigned workers = 1;  // copying threads
};

void PrintTo(const StopCase& c, std::ostream* out) {
  *out << c.what;
}

// Found in this order; the second takes several chunks of the copy.
const Names kBundles{"00000001.su0", "00000002.mo0", "00000003.tu0"};

// What the program promises once a stop is asked: its own thread opens
// nothing more, no copy reads more than the one chunk it was reading, and
// nothing is named or logged. Each breach is written to `breaches`, a line
// each. Asked from every thread that calls the door.
class StopWatch {
 public:
  // `log` is the log file's name, as the run opens it in its directory.
  StopWatch(const StopCase& c, std::string in, std::string log, std::string breaches)
      : case_(c),
        in_(std::move(in)),
        log_(std::move(log)),
        breaches_(std::move(breaches)),
        run_thread_(std::this_thread::get_id()) {}

  int operator()(platform::Op op, const std::string& path) {
    const bool on_run_thread = std::this_thread::get_id() == run_thread_;
    if (op == platform::Op::read && path == in_ + kBundles.back()) last_handed_on_ = true;
    if (asked_) {
      note_breach(op, path, on_run_thread);
    } else if (op == case_.op && path == in_ + case_.name && ++seen_ == case_.nth) {
      // A read on a worker waits until the run's thread has handed on the
      // last bundle: the stop then finds the run's thread where a signal
      // finds it while workers copy, waiting for them.
      if (case_.workers > 1 && op == platform::Op::read) wait_for(last_handed_on_);
      // Asked before it counts as asked: a copy that starts a chunk after
      // this sees the stop.
      std::raise(SIGTERM);
      asked_ = true;
    }
    return 0;
  }

 private:
  static void wait_for(const std::atomic<bool>& flag) {
    for (int i = 0; i < 10'000 && !flag; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void note_breach(platform::Op op, const std::string& path, bool on_run_thread) {
    std::string breach;
    if (op == platform::Op::open && on_run_thread) breach = "opened";
    if (op == platform::Op::read && path.starts_with(in_) && reads_after_stop(path) > 1)
      breach = "read a second chunk of";
    if (op == platform::Op::name || op == platform::Op::link) breach = "named";
    if (op == platform::Op::write && (path == log_ || path.ends_with("/" + log_)))
      breach = "logged to";
    if (!breach.empty()) testing_support::append_file(breaches_, breach + " " + path + "\n");
  }

  int reads_after_stop(const std::string& path) {
    const std::lock_guard<std::mutex> lock(reads_mutex_);
    return ++reads_[path];
  }

  const StopCase case_;
  const std::string in_, log_, breaches_;
  const std::thread::id run_thread_;
  std::atomic<bool> asked_ = false;
  std::atomic<bool> last_handed_on_ = false;
  std::atomic<int> seen_ = 0;
  std::mutex reads_mutex_;
  std::map<std::string, int> reads_;
};

class StopTest : public ::testing::TestWithParam<StopCase> {
 protected:
  TempDir work_, in_, out_;
};

TEST_P(StopTest, DropsWhatIsNotNamedAndKeepsEverySource) {
  const StopCase& c = GetParam();
  std::vector<std::string> bytes;
  for (std::size_t i = 0; i < kBundles.size(); ++i) {
    bytes.push_back(pattern_bytes(i == 1 ? (5 << 20) + 3 : 2000, static_cast<unsigned>(i)));
    write_file(in_ / kBundles[i], bytes.back());
  }
  const std::string breaches = work_ / "breaches";
  const std::string in = in_.path() + "/", out = out_.path();

  const int code = testing_support::run_program_in_child(
      {in_.path(), out_.path(), "40000000"}, work_.path(), [&] {
        platform::catch_stop_signals();
        transfer::set_copy_workers(c.workers);
        platform::set_pretence_hook([=](const std::string& path) {
          return platform::Pretence{path.starts_with(out), platform::FlushKind::none_needed, {}};
        });
        auto watch = std::make_shared<StopWatch>(c, in, transfer::kLogFileName, breaches);
        platform::set_fault_hook(
            [watch](platform::Op op, const std::string& path) { return (*watch)(op, path); });
      });

  EXPECT_EQ(code, 128 + SIGTERM);
  EXPECT_FALSE(exists(breaches)) << read_file(breaches);
  for (std::size_t i = 0; i < kBundles.size(); ++i)
    EXPECT_TRUE(read_file(in_ / kBundles[i]) == bytes[i]) << kBundles[i];
  EXPECT_EQ(list_dir(out_.path()), Names{});
  for (const std::string& message : testing_support::log_messages(work_ / transfer::kLogFileName))
    EXPECT_FALSE(message.starts_with("Moved file")) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Moments, StopTest,
    ::testing::Values(
        // The first bundle's copy is batched, the second's is under way.
        StopCase{"mid_copy", platform::Op::read, "00000002.mo0", 2},
        // The first bundle's copy is batched; the second is looked at next.
        StopCase{"mid_batch", platform::Op::status, "00000002.mo0", 1},
        StopCase{"mid_copy_four_workers", platform::Op::read, "00000002.mo0", 2, 4},
        StopCase{"mid_batch_four_workers", platform::Op::status, "00000002.mo0", 1, 4}),
    [](const auto& tested) { return std::string(tested.param.what); });

}  // namespace
