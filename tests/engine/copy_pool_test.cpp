// The copying workers: outcomes in the order handed in whatever order the
// copies end in, copies that really overlap, one worker that is the caller's
// own thread, the bytes in flight, and a stop that ends them all.
#include "transfer/engine/copy_pool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault_hook.h"
#include "platform/signals.h"
#include "test_support.h"

namespace {

using platform::CopyMethod;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using transfer::CopyJob;
using transfer::CopyPool;

constexpr auto kPatience = std::chrono::seconds(10);  // a wait that never ends fails instead

std::string bundle_name(int i) {
  return "0000000" + std::to_string(i) + ".SU0";
}

// Bundles 0..count-1 in one directory, to be copied into temporaries of
// another.
class Bundles {
 public:
  explicit Bundles(int count, std::size_t size = 3000) {
    for (int i = 0; i < count; ++i) write_file(from_ / bundle_name(i), pattern_bytes(size + i, i));
    EXPECT_EQ(platform::open_directory(from_.path() + "/", &from_dir_), 0);
    EXPECT_EQ(platform::open_directory(to_.path() + "/", &to_dir_), 0);
  }

  CopyJob job(int i) {
    CopyJob job;
    EXPECT_EQ(platform::open_bundle(from_dir_, bundle_name(i), &job.source), 0);
    EXPECT_EQ(platform::create_temporary(to_dir_, &job.temp), 0);
    EXPECT_EQ(platform::file_status(job.source, &job.before), 0);
    job.size = job.before.size;
    return job;
  }

  // Names the copy of bundle i and says whether it holds the source's bytes.
  bool copied_whole(CopyJob& job, int i) {
    EXPECT_EQ(platform::name_temporary(job.temp, to_dir_, bundle_name(i)), 0);
    EXPECT_EQ(job.temp.close(), 0);
    return read_file(to_ / bundle_name(i)) == read_file(from_ / bundle_name(i));
  }

 private:
  TempDir from_, to_;
  platform::File from_dir_, to_dir_;
};

// The first bundle's copy is held back until three later ones are done, and
// the fifth fails: the outcomes still come back in the order handed in, each
// with its own result, by every method.
TEST(CopyPoolTest, OutcomesComeBackInTheOrderHandedIn) {
  for (const CopyMethod method :
       {CopyMethod::kernel_range, CopyMethod::sendfile, CopyMethod::buffered}) {
    SCOPED_TRACE(static_cast<int>(method));
    Bundles bundles(8);
    std::vector<CopyJob> jobs;
    for (int i = 0; i < 8; ++i) jobs.push_back(bundles.job(i));
    std::mutex mutex;
    std::condition_variable done;
    int finished_later = 0;
    platform::set_fault_hook([&](platform::Op op, const std::string& path) {
      std::unique_lock lock(mutex);
      if (op == platform::Op::status && !path.ends_with(bundle_name(0))) {
        ++finished_later;
        done.notify_all();
      }
      if (op == platform::Op::read && path.ends_with(bundle_name(0)))
        done.wait_for(lock, kPatience, [&] { return finished_later >= 3; });
      return (op == platform::Op::read && path.ends_with(bundle_name(4))) ? EIO : 0;
    });
    {
      CopyPool pool(4, method);
      for (CopyJob& job : jobs) pool.submit(std::move(job));
      CopyJob job;
      for (int i = 0; pool.collect(&job); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(job.error, i == 4 ? EIO : 0);
        if (i == 0) {
          const std::lock_guard lock(mutex);
          EXPECT_GE(finished_later, 3) << "the first copy was not held back";
        }
        if (job.error != 0) continue;
        EXPECT_EQ(job.copied, job.size);
        EXPECT_EQ(job.after.size, job.size);
        EXPECT_EQ(job.method, method);
        EXPECT_TRUE(bundles.copied_whole(job, i));
      }
    }
    platform::set_fault_hook({});
  }
}

// Four copies are under way at once, never more, until the queue runs dry.
TEST(CopyPoolTest, FourWorkersCopyFourAtOnce) {
  Bundles bundles(12);
  std::vector<CopyJob> jobs;
  for (int i = 0; i < 12; ++i) jobs.push_back(bundles.job(i));
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, most = 0, arrived = 0;
  std::set<std::string> begun;
  platform::set_fault_hook([&](platform::Op op, const std::string& path) {
    std::unique_lock lock(mutex);
    if (op == platform::Op::read && path.ends_with(".SU0") && begun.insert(path).second) {
      // Each copy's first chunk waits until four have begun (or the last
      // ones, when fewer are left).
      ++running;
      most = std::max(most, running);
      const int group_end = std::min((arrived / 4 + 1) * 4, 12);
      ++arrived;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(3), [&] { return arrived >= group_end; });
    }
    if (op == platform::Op::status && path.ends_with(".SU0")) --running;
    return 0;
  });
  {
    CopyPool pool(4, CopyMethod::kernel_range);
    for (CopyJob& job : jobs) pool.submit(std::move(job));
    CopyJob job;
    for (int i = 0; pool.collect(&job); ++i) {
      EXPECT_EQ(job.error, 0);
      EXPECT_TRUE(bundles.copied_whole(job, i));
    }
  }
  platform::set_fault_hook({});
  EXPECT_EQ(most, 4);
}

// With one worker every copy is made on the caller's thread as it is handed
// in: the calls come in the order of a run without workers.
TEST(CopyPoolTest, OneWorkerCopiesAtOnceOnTheCallersThread) {
  Bundles bundles(2);
  CopyJob first = bundles.job(0), second = bundles.job(1);
  std::vector<std::thread::id> threads;
  platform::set_fault_hook([&](platform::Op, const std::string&) {
    threads.push_back(std::this_thread::get_id());
    return 0;
  });
  CopyPool pool(1, CopyMethod::kernel_range);
  pool.submit(std::move(first));
  EXPECT_GT(threads.size(), 0u) << "not copied as it was handed in";
  pool.submit(std::move(second));
  platform::set_fault_hook({});
  for (const std::thread::id id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  CopyJob job;
  for (int i = 0; pool.collect(&job); ++i) EXPECT_TRUE(bundles.copied_whole(job, i));
}

TEST(CopyPoolTest, BytesInFlightUntilCollected) {
  for (const unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    Bundles bundles(3, 1000);  // 1000, 1001 and 1002 bytes
    CopyPool pool(workers, CopyMethod::kernel_range);
    for (int i = 0; i < 3; ++i) pool.submit(bundles.job(i));
    EXPECT_EQ(pool.bytes_in_flight(), 3003u);
    EXPECT_EQ(pool.pending(), 3u);
    CopyJob job;
    ASSERT_TRUE(pool.collect(&job));
    EXPECT_EQ(pool.bytes_in_flight(), 2003u);
    pool.wait_all();  // done, and still to be collected
    EXPECT_EQ(pool.pending(), 2u);
    EXPECT_EQ(pool.bytes_in_flight(), 2003u);
  }
}

// A stop during the first chunk of the first copy to begin cuts short the
// copies under way and starts no other; waiting for them then ends.
TEST(CopyPoolTest, StopEndsEveryCopy) {
  Bundles bundles(8, 3 << 20);
  EXPECT_EXIT(
      {
        platform::catch_stop_signals();
        std::atomic<bool> raised = false;
        platform::set_fault_hook([&](platform::Op op, const std::string& path) {
          if (op == platform::Op::read && path.ends_with(".SU0") && !raised.exchange(true))
            raise(SIGTERM);
          return 0;
        });
        CopyPool pool(2, CopyMethod::buffered);
        for (int i = 0; i < 8; ++i) pool.submit(bundles.job(i));
        pool.wait_all();
        int stopped = 0;
        CopyJob job;
        while (pool.collect(&job)) stopped += job.error == EINTR && job.copied < job.size;
        if (stopped != 8) fprintf(stderr, "%d of 8 copies stopped\n", stopped);
        _exit(stopped == 8 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
