// The mover with several copying workers: given the same outcomes, it
// moves, skips, names and logs exactly what a mover with one does, also when
// the copies end out of order; a stop drops every copy, and no worker
// touches a file once the batch is dropped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault_hook.h"
#include "platform/file_io.h"
#include "platform/signals.h"
#include "test_support.h"
#include "transfer/engine/activity_log.h"
#include "transfer/engine/mover.h"

namespace {

using testing_support::list_dir;
using testing_support::log_messages;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

using Names = std::vector<std::string>;

constexpr auto kPatience = std::chrono::seconds(10);  // a hold that never ends fails instead

std::string bundle_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "%08x.su0", i);
  return name;
}

// What one run of the mover left: everything a sysop or the unpacker sees.
struct Result {
  Names log, skips, dest, source;
  std::string failure;
  bool operator==(const Result&) const = default;
};

void PrintTo(const Result& r, std::ostream* out) {
  *out << "failure \"" << r.failure << "\", " << r.log.size() << " log lines, skips:";
  for (const std::string& skip : r.skips) *out << ' ' << skip;
  *out << ", " << r.dest.size() << " in the destination, " << r.source.size() << " in the source";
}

struct Scenario {
  const char* what;
  int bundles;
  // The fault of one call: bundle number, the call, what it does. Asked at
  // most once per scenario run.
  int bundle = -1;
  platform::Op op = platform::Op::read;
  enum class Does : std::uint8_t { nothing, grow, fail_eio } does = Does::nothing;
  std::optional<std::uint64_t> free_bytes;  // what the destination reports free
  // The temporary, in the order they are made, that cannot be made for want
  // of room: with several workers, which bundle's it is varies.
  int temporary = -1;
};

void PrintTo(const Scenario& s, std::ostream* out) {
  *out << s.what;
}

class CopyWorkersTest : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override { testing_support::reset_screen_state(); }

  void fill_source() {
    for (const std::string& name : list_dir(dest_.path())) std::remove((dest_ / name).c_str());
    for (const std::string& name : list_dir(source_.path())) std::remove((source_ / name).c_str());
    std::remove((work_ / transfer::kLogFileName).c_str());
    for (int i = 0; i < GetParam().bundles; ++i)
      write_file(source_ / bundle_name(i), pattern_bytes(3000 + i, static_cast<unsigned>(i)));
  }

  // Moves every bundle with `workers` copying threads. With more than one,
  // the first bundle's copy is held until three later ones are done, so
  // that the outcomes come back out of order.
  Result run(unsigned workers, bool* held) {
    const Scenario& s = GetParam();
    fill_source();
    const std::string source_dir = source_.path() + "/", dest_dir = dest_.path() + "/";
    std::mutex mutex;
    std::condition_variable done;
    int done_later = 0;
    std::atomic<bool> fault_fired = false;
    std::atomic<int> temporaries = 0;
    *held = false;
    platform::set_fault_hook([&](platform::Op op, const std::string& path) {
      if (op == platform::Op::open && path.starts_with(dest_dir + "(temporary") &&
          temporaries++ == s.temporary)
        return ENOSPC;
      if (op == platform::Op::attributes) {
        const std::lock_guard lock(mutex);
        ++done_later;
        done.notify_all();
      }
      if (workers > 1 && op == platform::Op::read && path == source_dir + bundle_name(0)) {
        std::unique_lock lock(mutex);
        *held = done.wait_for(lock, kPatience, [&] { return done_later >= 3; }) || *held;
      }
      if (s.bundle >= 0 && op == s.op && path == source_dir + bundle_name(s.bundle) &&
          !fault_fired.exchange(true)) {
        if (s.does == Scenario::Does::grow) testing_support::append_file(path, "more");
        if (s.does == Scenario::Does::fail_eio) return EIO;
      }
      return 0;
    });
    if (s.free_bytes)
      platform::set_pretence_hook([&](const std::string& path) {
        platform::Pretence pretence;
        if (path.starts_with(dest_.path())) pretence.free_bytes = s.free_bytes;
        return pretence;
      });

    Result result;
    {
      platform::File source, dest;
      EXPECT_EQ(platform::open_directory(source_dir, &source), 0);
      EXPECT_EQ(platform::open_directory(dest_dir, &dest), 0);
      transfer::ActivityLog log;
      transfer::Mover mover(source, dest, false, log, workers);
      const auto take_skips = [&] {
        for (const transfer::Skip& skip : mover.take_skips()) result.skips.push_back(skip.name);
      };
      for (int i = 0; i < s.bundles; ++i) {
        transfer::BundleOutcome moved = mover.move_bundle(bundle_name(i));
        take_skips();
        if (moved.fate == transfer::Fate::skipped) result.skips.push_back(moved.skip.name);
        if (moved.fate == transfer::Fate::failed) {
          result.failure = moved.failure.message;
          break;
        }
      }
      if (transfer::Outcome finished = mover.finish_moves(); finished && result.failure.empty())
        result.failure = finished->message;
      take_skips();
    }
    platform::set_fault_hook({});
    platform::set_pretence_hook({});
    result.log = log_messages(work_ / transfer::kLogFileName);
    result.dest = list_dir(dest_.path());
    result.source = list_dir(source_.path());
    return result;
  }

  TempDir work_;
  testing_support::ScopedCurrentDir in_work_{work_.path()};
  TempDir source_, dest_;
};

TEST_P(CopyWorkersTest, FourWorkersMoveSkipAndLogAsOneDoes) {
  bool held = false;
  const Result one = run(1, &held);
  const Result four = run(4, &held);
  EXPECT_TRUE(held) << "the first copy did not end after later ones";
  const Scenario& s = GetParam();
  if (s.temporary < 0) {
    EXPECT_EQ(four, one);
  } else {
    // Another bundle's temporary may be the one refused: each is logged in
    // its turn all the same, one skipped, the rest delivered.
    EXPECT_EQ(four.skips.size(), 1u);
    EXPECT_EQ(four.dest.size(), one.dest.size());
    EXPECT_TRUE(four.failure.empty()) << four.failure;
    EXPECT_EQ(four.log.size(), static_cast<std::size_t>(s.bundles));
    for (std::size_t i = 0; i < four.log.size(); ++i)
      EXPECT_TRUE(four.log[i].ends_with(bundle_name(static_cast<int>(i)))) << four.log[i];
  }
  // Each scenario does what it says, so that the comparison means something.
  const int skipped = static_cast<int>(one.skips.size());
  EXPECT_EQ(skipped, s.does != Scenario::Does::nothing || s.free_bytes || s.temporary >= 0 ? 1 : 0);
  EXPECT_TRUE(one.failure.empty()) << one.failure;
  if (one.failure.empty()) {
    EXPECT_EQ(static_cast<int>(one.dest.size()), s.bundles - skipped);
  }
  // The destination holds the second run's deliveries (the same as the
  // first's, but where a refused temporary is another bundle's).
  for (const std::string& name : four.dest)
    EXPECT_EQ(read_file(dest_ / name).size(), 3000u + std::stoul(name, nullptr, 16)) << name;
}

using Does = Scenario::Does;
INSTANTIATE_TEST_SUITE_P(
    Outcomes, CopyWorkersTest,
    ::testing::Values(
        // More than one batch: the first commit comes at the 64th copy.
        Scenario{"all_moved", 70, -1, platform::Op::read, Does::nothing, {}},
        // Skipped at its copy, between bundles already taken and later ones.
        Scenario{"one_grows_while_copied", 12, 5, platform::Op::read, Does::grow, {}},
        // A source that cannot be read is skipped among the others.
        Scenario{"a_source_fails_to_read", 12, 7, platform::Op::read, Does::fail_eio, {}},
        // Room for ten: the copies under way count as taken, the eleventh is
        // skipped, and the twelfth fits once the ten are committed.
        Scenario{"room_for_ten", 12, -1, platform::Op::read, Does::nothing, 10 * 4096},
        // A copy's temporary refused for want of room, made by a worker.
        Scenario{"a_temporary_refused", 12, -1, platform::Op::read, Does::nothing, {}, 5}),
    [](const auto& info) { return std::string(info.param.what); });

// A directory for a child process's mover: the child ends with 2 where it
// cannot be opened.
platform::File child_directory(const std::string& path) {
  platform::File dir;
  if (platform::open_directory(path + "/", &dir) != 0) _exit(2);
  return dir;
}

// Moves `count` bundles with four workers and a stop asked during the
// fourth one's copy, then drops the batch; ends the process with 0 when, once
// dropped, no worker read or wrote anything, nothing was named, and every
// source stayed.
[[noreturn]] void stop_while_copying(const std::string& source_path, const std::string& dest_path,
                                     int count) {
  platform::catch_stop_signals();
  std::atomic<bool> raised = false;
  std::atomic<bool> dropped = false;
  std::atomic<int> after_drop = 0;
  platform::set_fault_hook([&](platform::Op op, const std::string& path) {
    if (dropped && (op == platform::Op::read || op == platform::Op::write)) ++after_drop;
    if (op == platform::Op::read && path.ends_with(bundle_name(3)) && !raised.exchange(true))
      std::raise(SIGTERM);
    return 0;
  });
  const platform::File source_dir = child_directory(source_path);
  const platform::File dest_dir = child_directory(dest_path);
  transfer::ActivityLog log;
  transfer::Mover mover(source_dir, dest_dir, false, log, 4);
  bool stopped = false;
  for (int i = 0; i < count && !stopped; ++i)
    stopped = platform::stop_requested() ||
              mover.move_bundle(bundle_name(i)).fate == transfer::Fate::stopped;
  // The copies still under way end at their next chunk.
  if (!stopped) stopped = !mover.commit_moves() && platform::stop_requested();
  mover.drop_moves();
  dropped = true;
  usleep(100000);  // a worker still at work would be seen by now
  const bool kept = list_dir(dest_path).empty() &&
                    list_dir(source_path).size() == static_cast<std::size_t>(count);
  if (!stopped || after_drop != 0 || !kept)
    std::fprintf(stderr, "stopped %d, calls after the drop %d, kept %d\n", stopped,
                 after_drop.load(), kept);
  _exit(stopped && after_drop == 0 && kept ? 0 : 1);
}

// A stop asked while the workers copy: once the batch is dropped no worker
// reads or writes a bundle or a copy, nothing is named or logged, and every
// source stays whole.
TEST(CopyWorkersStopTest, DropJoinsTheWorkersAndKeepsEverySource) {
  TempDir work, source, dest;
  constexpr int kBundles = 8;
  for (int i = 0; i < kBundles; ++i)
    write_file(source / bundle_name(i), pattern_bytes((3 << 20) + i, static_cast<unsigned>(i)));
  {
    testing_support::ScopedCurrentDir in_work(work.path());
    EXPECT_EXIT(stop_while_copying(source.path(), dest.path(), kBundles),
                ::testing::ExitedWithCode(0), "");
  }
  for (int i = 0; i < kBundles; ++i)
    EXPECT_TRUE(read_file(source / bundle_name(i)) ==
                pattern_bytes((3 << 20) + i, static_cast<unsigned>(i)));
  EXPECT_TRUE(log_messages(work / transfer::kLogFileName).empty());
}

// Moves two small bundles and a large one with four workers; a stop comes
// while the large one is copied, once both small copies are done. The
// first commit takes the small copies into the batch and meets the stop;
// one asked again later (as the selection's next commit is) must name
// nothing either. Ends with 0 when nothing was named and every source
// stayed until the batch was dropped.
[[noreturn]] void commit_again_after_a_stop(const std::string& source_path,
                                            const std::string& dest_path) {
  platform::catch_stop_signals();
  std::atomic<int> copies_done = 0, large_reads = 0;
  platform::set_fault_hook([&](platform::Op op, const std::string& path) {
    if (op == platform::Op::writeback) ++copies_done;
    if (op == platform::Op::read && path.ends_with(bundle_name(2)) && ++large_reads == 2) {
      const auto until = std::chrono::steady_clock::now() + kPatience;
      while (copies_done < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::raise(SIGTERM);
    }
    return 0;
  });
  const platform::File source_dir = child_directory(source_path);
  const platform::File dest_dir = child_directory(dest_path);
  transfer::ActivityLog log;
  transfer::Mover mover(source_dir, dest_dir, false, log, 4);
  bool taken = true;
  for (int i = 0; i < 3; ++i)
    taken = mover.move_bundle(bundle_name(i)).fate == transfer::Fate::moved && taken;
  const bool committed = !mover.commit_moves() && !mover.commit_moves();
  const bool kept = list_dir(dest_path).empty() && list_dir(source_path).size() == 3;
  mover.drop_moves();
  const bool stopped = platform::stop_requested() && copies_done == 2;
  if (!taken || !committed || !kept || !stopped)
    std::fprintf(stderr, "taken %d, committed %d, kept %d, stopped %d\n", taken, committed, kept,
                 stopped);
  _exit(taken && committed && kept && stopped ? 0 : 1);
}

TEST(CopyWorkersStopTest, CommitAskedAgainAfterTheStopNamesNothing) {
  TempDir work, source, dest;
  for (int i = 0; i < 3; ++i)
    write_file(source / bundle_name(i),
               pattern_bytes(i < 2 ? 2000 : (5 << 20) + 3, static_cast<unsigned>(i)));
  {
    testing_support::ScopedCurrentDir in_work(work.path());
    EXPECT_EXIT(commit_again_after_a_stop(source.path(), dest.path()), ::testing::ExitedWithCode(0),
                "");
  }
  EXPECT_EQ(list_dir(source.path()).size(), 3u);
  EXPECT_TRUE(log_messages(work / transfer::kLogFileName).empty());
}

}  // namespace
