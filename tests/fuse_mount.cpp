/*
 * Runs the fixture as a child process and keeps its mount for one test. The constructor checks
 * /dev/fuse, forks the server and polls until the directory reports itself as FUSE; a failure
 * leaves a text in error_ and server_ at -1, so mounted() needs to look at the text alone.
 * unmount() takes the mount away first and then reaps the child, which ends once its mount is
 * gone. The destructor calls it for a test that did not.
 */
#include "fuse_mount.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace testing_support {
namespace {

constexpr long kFuseMagic = 0x65735546;
constexpr auto kMountWait = std::chrono::seconds(10);

bool is_fuse(const std::string& path) {
  struct statfs fs;
  return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == kFuseMagic;
}

// A user's own mount goes through the setuid helper.
bool fusermount_u(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execlp("fusermount3", "fusermount3", "-u", "-q", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace

FuseMount::FuseMount(const std::string& source, const std::vector<std::string>& rules) {
#ifndef QUOTAMOV_FUSE_FIXTURE
  (void)source;
  (void)rules;
  error_ = "the FUSE fixture is not built (no libfuse3 here)";
#else
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    error_ = "no /dev/fuse to use";
    return;
  }
  std::vector<std::string> args = {QUOTAMOV_FUSE_FIXTURE, source, dir_.path()};
  args.insert(args.end(), rules.begin(), rules.end());
  // These pointers lead into the strings of args, so args must not change before the execv.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  server_ = ::fork();
  if (server_ == 0) {
    // Standard error is left as it is, so the server's own complaints still reach the test's
    // output.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (server_ < 0) {
    error_ = "cannot start the FUSE fixture";
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kMountWait;
  while (!is_fuse(dir_.path())) {
    int status = 0;
    // WNOHANG keeps the loop polling; a server that has ended will bring no mount and is reaped
    // here.
    if (::waitpid(server_, &status, WNOHANG) == server_) {
      server_ = -1;
      error_ = "the FUSE fixture could not mount (exit " + std::to_string(WEXITSTATUS(status)) +
               "): no right to mount here?";
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(server_, SIGKILL);
      ::waitpid(server_, nullptr, 0);
      server_ = -1;
      error_ = "the FUSE fixture did not mount in time";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
#endif
}

bool FuseMount::unmount() {
  // Never mounted or already unmounted, so a second call does nothing.
  if (server_ < 0) return true;
  bool clean = true;
  // A mount still in use (a file open) goes lazily, which is no clean end.
  if (::umount2(dir_.path().c_str(), 0) != 0 && !(errno == EPERM && fusermount_u(dir_.path()))) {
    clean = false;
    // Without the signal, a mount that cannot even be detached would leave the waitpid below
    // waiting for a server that still runs.
    if (::umount2(dir_.path().c_str(), MNT_DETACH) != 0) ::kill(server_, SIGTERM);
  }
  int status = 0;
  ::waitpid(server_, &status, 0);
  server_ = -1;
  return clean && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !is_fuse(dir_.path());
}

FuseMount::~FuseMount() {
  if (server_ >= 0) {
    EXPECT_TRUE(unmount()) << "the FUSE view did not unmount cleanly";
  }
}

}  // namespace testing_support
