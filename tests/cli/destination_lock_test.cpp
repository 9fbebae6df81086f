// Runs with --top-up that share a destination take turns on its lock file,
// with real processes: a run waits while another holds it, says so, and then
// counts what the other handed over; the file goes with the run that held
// it. Runs without --top-up count nothing there and do not wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "transfer/cli/run.h"

namespace {

using testing_support::list_dir;
using testing_support::ProgramResult;
using testing_support::run_quotamov;
using testing_support::StartedProgram;
using testing_support::TempDir;
using testing_support::write_file;

using Names = std::vector<std::string>;

// Another run's hold on the destination's lock, as that run takes it.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644)),
        held_(fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0) {}
  ~HeldLock() { release(); }
  bool held() const { return held_; }
  void release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool held_;
};

class DestinationLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(in().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(out().c_str(), 0755), 0);
  }
  std::string in(const std::string& name = "") const { return work_ / ("in/" + name); }
  std::string out(const std::string& name = "") const { return work_ / ("out/" + name); }

  TempDir work_;
};

TEST_F(DestinationLockTest, TopUpWaitsThenCountsWhatTheOtherHandedOver) {
  write_file(in("00000001.mo0"), "600 bytes, say");
  HeldLock other_run(out(transfer::kDestinationLock));
  ASSERT_TRUE(other_run.held());

  StartedProgram run({"--top-up", "in", "out", "20"}, work_.path());
  ASSERT_TRUE(
      run.wait_for_output("Waiting for another quotamov run that tops up out/ to finish\n", 10))
      << run.out();
  usleep(300 * 1000);  // time for a run that did not wait to move it
  EXPECT_EQ(list_dir(out()), Names{transfer::kDestinationLock});
  // What the other run delivered before it let go.
  write_file(out("0000000a.su0"), "the other's bundle");
  other_run.release();
  const ProgramResult result = run.finish();

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(list_dir(in()), Names{"00000001.mo0"});
  EXPECT_EQ(list_dir(out()), Names{"0000000a.su0"});  // and the lock file gone with the run
}

TEST_F(DestinationLockTest, WithoutTopUpNoWaitAndALeftLockFileIsNoBundle) {
  write_file(in("00000001.mo0"), "monday");
  {
    HeldLock other_run(out(transfer::kDestinationLock));
    ASSERT_TRUE(other_run.held());
    const ProgramResult result = run_quotamov({"-q", "in", "out", "100"}, work_.path());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(list_dir(out()), (Names{transfer::kDestinationLock, "00000001.mo0"}));
  }
  // A run killed while it held the lock left the file: the next takes it over
  // and removes it.
  write_file(in("00000002.tu0"), "tuesday");
  const ProgramResult result = run_quotamov({"-q", "--top-up", "in", "out", "100"}, work_.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(list_dir(out()), (Names{"00000001.mo0", "00000002.tu0"}));
}

}  // namespace
