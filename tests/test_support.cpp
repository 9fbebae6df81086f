/*
 * Gives the tests scratch directories, mounts, locks and files that are undone by destructors, and
 * runs the program under test in child processes. run_quotamov and run_quotamov_as go through
 * start_program, which forks and execs with both outputs on pipes, then collect, which drains the
 * pipes, closes them and reaps the child. StartedProgram splits those two steps so that a test can
 * act in between. run_in_child forks without exec, so its body runs on this test program's own
 * code and memory. Every wait ends in wait_for, which kills a child that outlives its deadline.
 */
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "transfer/cli/run.h"

namespace testing_support {

std::uint64_t file_identity(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Text streams here write a bare newline, so nothing is converted.
std::string host_lines(const std::string& text) {
  return text;
}

TempDir::TempDir() {
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char pattern[] = "/tmp/quotamov-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::TempDir(const std::string& parent) {
  std::string pattern = parent + "/quotamov-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + parent);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form does not throw on a failed removal, which would end the process from
  // inside a destructor.
  std::filesystem::remove_all(path_, ignored);
}

TmpfsMount::TmpfsMount(const std::string& options) {
  // Leaving error_ empty is what makes mounted() true, so each failure has to set it.
  if (geteuid() != 0) {
    error_ = "needs root to mount a tmpfs";
    return;
  }
  if (mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) != 0)
    error_ = std::string("mount tmpfs failed: ") + std::strerror(errno);
}

TmpfsMount::~TmpfsMount() {
  // This runs before dir_ is destroyed, so the directory is removed with the tmpfs already off it.
  // MNT_DETACH lets the unmount succeed even while a file on it is still open.
  if (mounted()) umount2(dir_.path().c_str(), MNT_DETACH);
}

bool TmpfsMount::remount(const std::string& options) {
  return mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& path)
    : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  // The old directory is held as a descriptor, not a path, so the way back works even if that
  // directory is renamed meanwhile.
  if (previous_ < 0 || chdir(path.c_str()) != 0)
    throw std::runtime_error("cannot change into " + path);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  if (fchdir(previous_) != 0) std::abort();  // later tests would write in the wrong place
  close(previous_);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void append_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot append to " + path);
}

// A file that cannot be opened reads as empty text; use exists() to tell the two apart.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool exists(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

namespace {

// How long a helper waits for a program before it kills it: a hang is a
// failure, not a suite that never ends.
constexpr int kDeadlineSeconds = 120;

// A child starts with every signal at its default and none blocked, whatever
// the test program was started with (nohup ignores SIGHUP): each case sets
// what it expects itself.
void default_signals() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (signal_number != SIGKILL && signal_number != SIGSTOP)
      sigaction(signal_number, &standard, nullptr);
  // The signal mask and ignored signals both survive exec, so they must be reset here, before the
  // program starts.
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

// Reads both pipes to their end, or until the deadline.
void drain(int out_fd, int err_fd, std::string* out, std::string* err, time_t deadline) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* texts[2] = {out, err};
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && time(nullptr) < deadline) {
    // The 200 ms limit brings the loop back to its deadline check even when neither pipe has
    // anything to say.
    if (poll(fds, 2, 200) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up included, since data may still be waiting in a pipe
      // whose writer has gone.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0)
        texts[i]->append(buffer, static_cast<size_t>(n));
      else if (n == 0 || errno != EINTR)
        fds[i].fd = -1;
    }
  }
}

// The child's exit code, or 128 + its signal; killed at the deadline.
int wait_for(pid_t pid, time_t deadline) {
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (time(nullptr) >= deadline) {
      ADD_FAILURE() << "process " << pid << " still running after " << kDeadlineSeconds
                    << " s: killed";
      // SIGKILL cannot be caught, so the blocking waitpid that follows returns; the result is then
      // 128 + 9 = 137.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    poll(nullptr, 0, 10);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Forks and execs the program with its output into two pipes, whose read
// ends are returned.
pid_t start_program(const std::string& binary, const std::vector<std::string>& args,
                    const std::string& cwd, const std::vector<std::string>& env,
                    const std::function<void()>& in_child, int* out_fd, int* err_fd) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    close(out_pipe[0]);
    close(err_pipe[0]);
    default_signals();
    // Exit codes tell a failed setup apart: 126 for the directory, 127 for the exec, 125 for a
    // failed change of user. _exit keeps the child from running the test process's exit handlers.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    // putenv keeps the pointer it is given, hence a copy that is never freed; exec replaces the
    // memory.
    for (const auto& setting : env) putenv(strdup(setting.c_str()));
    if (in_child) in_child();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // Said on the program's standard error, so that the test shows why.
    dprintf(STDERR_FILENO, "test support: cannot run %s: %s\n", binary.c_str(),
            std::strerror(errno));
    _exit(127);
  }
  // The parent must drop its write ends, or its reads would never come to end of file after the
  // child exits.
  close(out_pipe[1]);
  close(err_pipe[1]);
  *out_fd = out_pipe[0];
  *err_fd = err_pipe[0];
  return pid;
}

// Standard error is small; reading standard output first cannot block it.
ProgramResult collect(pid_t pid, int out_fd, int err_fd, std::string out) {
  // One deadline covers both the draining and the wait for the exit.
  const time_t deadline = time(nullptr) + kDeadlineSeconds;
  ProgramResult result;
  // What wait_for_output has already taken from the pipe comes first, and drain appends the rest.
  result.out = std::move(out);
  drain(out_fd, err_fd, &result.out, &result.err, deadline);
  close(out_fd);
  close(err_fd);
  result.exit_code = wait_for(pid, deadline);
  return result;
}

ProgramResult run_program(const std::string& binary, const std::vector<std::string>& args,
                          const std::string& cwd, const std::vector<std::string>& env,
                          const std::function<void()>& in_child) {
  int out_fd, err_fd;
  const pid_t pid = start_program(binary, args, cwd, env, in_child, &out_fd, &err_fd);
  return collect(pid, out_fd, err_fd, {});
}

// A copy of the executable in a fresh directory under /tmp that every user
// may search, made once per test process and removed at its end.
class ReachableBinary {
 public:
  ReachableBinary() {
    // mkdtemp makes a directory only its owner can enter.
    chmod(dir_.path().c_str(), 0755);
    path_ = dir_ / "quotamov";
    std::filesystem::copy_file(QUOTAMOV_BINARY, path_);
    chmod(path_.c_str(), 0755);
  }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
};

}  // namespace

ProgramResult run_quotamov(const std::vector<std::string>& args, const std::string& cwd,
                           const std::vector<std::string>& env,
                           const std::function<void()>& in_child) {
  return run_program(QUOTAMOV_BINARY, args, cwd, env, in_child);
}

ProgramResult run_quotamov_as(unsigned uid, const std::vector<std::string>& args,
                              const std::string& cwd, const std::vector<std::string>& env,
                              const std::function<void()>& in_child) {
  // Built at the first call and shared by later ones; its TempDir is removed when the test process
  // exits.
  static const ReachableBinary binary;
  return run_program(binary.path(), args, cwd, env, [&] {
    // The order matters: after setuid the process no longer has the right to change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
      dprintf(STDERR_FILENO, "test support: cannot become user %u: %s\n", uid,
              std::strerror(errno));
      _exit(125);
    }
    if (in_child) in_child();
  });
}

int run_in_child(const std::function<int()>& body, const std::string& cwd, int seconds) {
  std::fflush(nullptr);  // nothing of this process is written twice
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, fd);
    default_signals();
    if (chdir(cwd.c_str()) != 0) _exit(126);
    reset_screen_state();
    const int code = body();
    // _exit does not flush stdio, so what the body wrote to open streams is flushed here.
    std::fflush(nullptr);
    _exit(code);
  }
  return wait_for(pid, time(nullptr) + seconds);
}

int run_program_in_child(const std::vector<std::string>& args, const std::string& cwd,
                         const std::function<void()>& before) {
  return run_in_child(
      [&] {
        // Hooks and settings made by `before` stay in the child and end with it.
        if (before) before();
        std::vector<const char*> argv{"quotamov"};
        for (const std::string& arg : args) argv.push_back(arg.c_str());
        argv.push_back(nullptr);
        // The closing null pointer is not counted as an argument, hence size() - 1.
        return transfer::run(
            transfer::parse_command_line(static_cast<int>(argv.size() - 1), argv.data()));
      },
      cwd);
}

StartedProgram::StartedProgram(const std::vector<std::string>& args, const std::string& cwd,
                               const std::vector<std::string>& env,
                               const std::function<void()>& in_child) {
  pid_ = start_program(QUOTAMOV_BINARY, args, cwd, env, in_child, &out_fd_, &err_fd_);
}

StartedProgram::~StartedProgram() {
  // finish() sets pid_ to -1, so a child already reaped is neither signalled nor collected again.
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  collect(pid_, out_fd_, err_fd_, {});
}

bool StartedProgram::wait_for_output(const std::string& text, double seconds) {
  const int tenths = static_cast<int>(seconds * 10);
  // Each round waits at most 100 ms, so 2.5 seconds makes 25 rounds. Only standard output is read
  // here; standard error stays in its pipe until the result is collected.
  for (int i = 0; i < tenths && out_.find(text) == std::string::npos; ++i) {
    pollfd ready{out_fd_, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(out_fd_, buffer, sizeof buffer);
    if (n <= 0) break;  // the program ended
    out_.append(buffer, static_cast<std::size_t>(n));
  }
  return out_.find(text) != std::string::npos;
}

ProgramResult StartedProgram::finish() {
  const ProgramResult result = collect(pid_, out_fd_, err_fd_, out_);
  pid_ = -1;
  return result;
}

DirectoryLock::DirectoryLock(const std::string& path)
    : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      held_(fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0) {}

// Closing the descriptor gives up the lock, and fd_ at -1 makes a second release() do nothing.
DirectoryLock::~DirectoryLock() {
  release();
}

void DirectoryLock::release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  held_ = false;
}

StandardInputFrom::StandardInputFrom(const std::string& bytes) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  // Nobody reads the pipe yet, so `bytes` must fit in its buffer or this write blocks.
  if (::write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    ADD_FAILURE() << "could not fill standard input";
  ::close(fds[1]);
  saved_ = ::dup(STDIN_FILENO);
  ::dup2(fds[0], STDIN_FILENO);
  ::close(fds[0]);
}

StandardInputFrom::~StandardInputFrom() {
  ::dup2(saved_, STDIN_FILENO);
  ::close(saved_);
}

}  // namespace testing_support
