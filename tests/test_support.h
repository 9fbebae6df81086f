// Helpers shared by the tests: scratch directories, small filesystems, files,
// and running the real program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under /tmp (or in `parent`), removed with everything in
// it at the end.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() joined with `name`.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A tmpfs of its own (a second filesystem, a small disk to fill, or a
// read-only one). Needs root; `error()` says why it is not mounted. On
// Windows, a fresh directory on the second drive that QUOTAMOV_SECOND_DRIVE
// names (a small tmpfs in CI): every one is on that same drive, the options
// are not applied and it cannot be remounted.
class TmpfsMount {
 public:
  explicit TmpfsMount(const std::string& options);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  // Remounts with other options, for instance "ro".
  bool remount(const std::string& options);

 private:
  TempDir dir_;
  std::string error_;
};

// Makes `path` the current directory of the test process (where the log is
// written) and goes back to the one before at the end.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::string& path);
  ~ScopedCurrentDir();
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  int previous_;
};

void write_file(const std::string& path, const std::string& bytes);
void append_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
// Which file `path` names itself (never what a link points to): a number
// that tells the files of one filesystem apart; 0 when there is none.
std::uint64_t file_identity(const std::string& path);
// The file a run locks inside its inbound (beside the directory's own lock).
inline constexpr const char* kRunLockFile = ".quotamov-inbound.lock";
// What a run is about to deliver, written down in its inbound; removed at
// its end, left by a run cut short.
inline constexpr const char* kIntentFile = ".quotamov-intent";
// Names in a directory, sorted, without . and .. and without a run's lock file.
std::vector<std::string> list_dir(const std::string& path);
// The messages of the log's lines, time stamps and line ends cut off.
std::vector<std::string> log_messages(const std::string& log_path);
// `text` with the line ends the host's text streams write: "\r\n" for each
// "\n" on Windows.
std::string host_lines(const std::string& text);
// Bytes that differ from one bundle to the next.
std::string pattern_bytes(std::size_t size, unsigned seed);

struct ProgramResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the quotamov executable with `args` in `cwd`, standard input empty,
// `env` (NAME=value) added to the environment. `in_child` runs in the new
// process just before the program starts (to drop privileges, set limits).
ProgramResult run_quotamov(const std::vector<std::string>& args, const std::string& cwd,
                           const std::vector<std::string>& env = {},
                           const std::function<void()>& in_child = {});

// The unprivileged user (and group) of the runs as another user.
inline constexpr unsigned kNobody = 65534;

// Runs the program as `uid` (group `uid`, no other groups); needs root. It
// runs from a copy of the executable in a directory every user can reach:
// the build may be in a private one, such as root's home.
ProgramResult run_quotamov_as(unsigned uid, const std::vector<std::string>& args,
                              const std::string& cwd, const std::vector<std::string>& env = {},
                              const std::function<void()>& in_child = {});

// The quotamov executable started as for run_quotamov, while the test goes
// on: to watch what it prints, signal it, then collect its result. Killed
// if still running when it goes out of scope.
class StartedProgram {
 public:
  StartedProgram(const std::vector<std::string>& args, const std::string& cwd,
                 const std::vector<std::string>& env = {},
                 const std::function<void()>& in_child = {});
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  int pid() const { return pid_; }
  // Waits up to `seconds` for standard output to hold `text`; true if it does.
  bool wait_for_output(const std::string& text, double seconds);
  // Standard output so far.
  const std::string& out() const { return out_; }
  // Waits for the end and returns everything.
  ProgramResult finish();

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
};

// Runs `body` in a child of this process with `cwd` as its current
// directory, standard input, output and error on /dev/null, the console
// model reset and the stop signals at their defaults; gives the exit code it
// returns (or 128 + the signal that ended it). A child still running after
// `seconds` is killed, and the test fails.
int run_in_child(const std::function<int()>& body, const std::string& cwd, int seconds = 120);

// The quotamov run of this test program (not the executable) in such a child.
int run_program_in_child(const std::vector<std::string>& args, const std::string& cwd,
                         const std::function<void()>& before = {});

// Holds an exclusive lock on a directory, as a run does on its source.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& path);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  // True when the lock was free and is now held.
  bool held() const { return held_; }
  void release();

 private:
  int fd_ = -1;
  bool held_ = false;
};

// The characters of one screen row of the console model, as bytes.
std::string screen_text(int row, int from = 1, int to = 80);

// Standard input in place of fd 0 while it lives, holding `bytes` and then
// its end.
class StandardInputFrom {
 public:
  explicit StandardInputFrom(const std::string& bytes);
  ~StandardInputFrom();
  StandardInputFrom(const StandardInputFrom&) = delete;
  StandardInputFrom& operator=(const StandardInputFrom&) = delete;

 private:
  int saved_ = -1;
};

// Puts the console and window stack back to their start state, and takes
// the door's fault and pretence hooks away.
void reset_screen_state();

}  // namespace testing_support
