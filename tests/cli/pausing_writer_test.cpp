// A mailer that writes a bundle under its final name and pauses in the
// middle, as some do when they receive across filesystems: a process of its
// own holds the file open through the pause. A run started in the pause
// delivers nothing of it and keeps it for later; the run after the writer
// closed it delivers it whole. No --settle: the open file alone tells.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"
#include "transfer/engine/activity_log.h"

namespace {

using testing_support::list_dir;
using testing_support::log_messages;
using testing_support::pattern_bytes;
using testing_support::ProgramResult;
using testing_support::run_quotamov;
using testing_support::TempDir;
using testing_support::TmpfsMount;

using Names = std::vector<std::string>;

constexpr std::size_t kFirstPart = 100 * 1024, kSecondPart = 200 * 1024;
constexpr int kTrials = 10;

// The writer: creates `path`, writes the first part, says so, pauses until
// told to go on (however long the run in the pause takes on a loaded
// machine), writes the second part and closes it. Its bytes are `bytes()`.
class PausingWriter {
 public:
  PausingWriter(const std::string& path, unsigned seed) : seed_(seed) {
    int told[2], go[2];
    if (pipe2(told, O_CLOEXEC) != 0) return;
    if (pipe2(go, O_CLOEXEC) != 0) {
      close(told[0]);
      close(told[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(told[0]);
      close(go[1]);
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      const std::string first = pattern_bytes(kFirstPart, seed), second = part_two(seed);
      if (fd < 0 || write(fd, first.data(), first.size()) != static_cast<ssize_t>(first.size()) ||
          write(told[1], "w", 1) != 1)
        _exit(1);
      char c = 0;
      if (read(go[0], &c, 1) != 1) _exit(4);
      if (write(fd, second.data(), second.size()) != static_cast<ssize_t>(second.size())) _exit(2);
      _exit(close(fd) == 0 ? 0 : 3);
    }
    close(told[1]);
    close(go[0]);
    go_ = go[1];
    char c = 0;
    paused_ = pid_ > 0 && read(told[0], &c, 1) == 1;
    close(told[0]);
  }
  ~PausingWriter() { (void)finish(); }
  PausingWriter(const PausingWriter&) = delete;
  PausingWriter& operator=(const PausingWriter&) = delete;

  // The first part is written and the writer pauses, holding the file.
  bool paused() const { return paused_; }
  // Waits until it has closed the file; its exit code.
  int finish() {
    if (go_ >= 0) {
      (void)!write(go_, "g", 1);
      close(go_);
      go_ = -1;
    }
    if (pid_ <= 0) return -1;
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, 0);
    pid_ = -1;
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string bytes() const { return pattern_bytes(kFirstPart, seed_) + part_two(seed_); }

 private:
  static std::string part_two(unsigned seed) { return pattern_bytes(kSecondPart, seed + 1000); }

  unsigned seed_;
  pid_t pid_ = -1;
  int go_ = -1;  // written to when the pause is over
  bool paused_ = false;
};

struct Place {
  const char* what;
  bool across;
};

class PausingWriterTest : public ::testing::TestWithParam<Place> {};

TEST_P(PausingWriterTest, ARunInThePauseDeliversNothingAndTheNextDeliversItWhole) {
  TempDir work, inbound, unpack_dir;
  std::unique_ptr<TmpfsMount> other;
  std::string unpack = unpack_dir.path();
  if (GetParam().across) {
    other = std::make_unique<TmpfsMount>("size=64m");
    if (!other->mounted()) GTEST_SKIP() << other->error();
    unpack = other->path();
  }
  const std::string log = work / transfer::kLogFileName;
  Names logged;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string name = "00FF00" + std::to_string(10 + trial) + ".MO0";
    PausingWriter mailer(inbound / name, static_cast<unsigned>(trial));
    ASSERT_TRUE(mailer.paused());

    const ProgramResult first = run_quotamov({"-v", inbound.path(), unpack, "0"}, work.path());
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_NE(first.out.find("kept " + name + " " + std::to_string(kFirstPart) + " open\n"),
              std::string::npos)
        << first.out;
    EXPECT_EQ(list_dir(unpack).size(), static_cast<std::size_t>(trial)) << "a part delivered";
    EXPECT_EQ(log_messages(log), logged);

    ASSERT_EQ(mailer.finish(), 0);
    const ProgramResult second = run_quotamov({inbound.path(), unpack, "0"}, work.path());
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(list_dir(inbound.path()), Names{});
    EXPECT_TRUE(testing_support::read_file(unpack + "/" + name) == mailer.bytes())
        << "not delivered whole";
    logged.push_back("Moved file " + unpack + "/" + name);
    EXPECT_EQ(log_messages(log), logged);
  }
}

INSTANTIATE_TEST_SUITE_P(Places, PausingWriterTest,
                         ::testing::Values(Place{"one_filesystem", false},
                                           Place{"across_filesystems", true}),
                         [](const auto& place) { return std::string(place.param.what); });

}  // namespace
