// A whole run cut short before each of its file-system calls in turn, as a
// power cut or kill -9 there would cut it: after every such crash each bundle
// is whole in the inbound or in the unpacking directory (in both only with
// the same bytes), and the next run delivers every bundle exactly once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "platform/fault_hook.h"
#include "platform/path.h"
#include "test_support.h"
#include "transfer/cli/run.h"
#include "transfer/engine/activity_log.h"
#include "transfer/engine/mover.h"
#ifdef _WIN32
#include "win32/child_process.h"
#endif

namespace {

using testing_support::exists;
using testing_support::list_dir;
using testing_support::log_messages;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::TmpfsMount;
using testing_support::write_file;

using Names = std::vector<std::string>;

constexpr int kCrashed = 86;       // the exit code of a child cut short
constexpr long kMostCalls = 5000;  // a run that never ends is a failure too
// Takes every bundle; across filesystems it must fit into the free space too.
constexpr const char* kLimit = "4000000";
constexpr const char* kProbe = "~TEST~~~.TMP";  // a crash may leave it behind

struct Bundle {
  std::string name;
  std::string bytes;
};

// One a weekday, so that they are found in this order (Sunday first): small
// ones around one that takes several chunks of the copy, and an empty one.
const std::vector<Bundle>& bundles() {
  static const std::vector<Bundle> all = {
      {"00000001.su0", pattern_bytes(100, 1)},
      {"00000002.mo0", pattern_bytes((1 << 20) + 5, 2)},
      {"00000003.tu0", pattern_bytes(3000, 3)},
      {"00000004.fr1", ""},
  };
  return all;
}

// Waits in the unpacking directory, under a name of its own, for the unpacker.
const Bundle kWaiting{"00000009.we0", "waiting for the unpacker"};

struct SweepCase {
  const char* what;
  bool across;                // the unpacking directory on another filesystem
  bool unnamed_files = true;  // else every copy goes through a hidden file
  // A bundle whose source may not be deleted (nor renamed): the runs stop
  // there, and it and the bundles after it stay in the inbound.
  const char* stuck = nullptr;
  // A filesystem whose rename cannot refuse to replace (as on NFS): every
  // move links the new name, then unlinks the old one.
  bool no_noreplace = false;
  // Two tmpfs of their own (needs root); else two directories of /tmp, the
  // unpacking one taken for another filesystem where `across` says so.
  bool real_mounts = true;
  // Copying threads. With more than one the order of the calls made while
  // copying varies, so only the calls from the batch's flush on (made by
  // the run's own thread alone, once every copy is done) are crash points.
  unsigned workers = 1;
};

// The hidden files a filesystem without unnamed ones is given: a crash may
// leave them behind, but never under a bundle's name.
bool is_hidden_temporary(const std::string& name) {
  return name.starts_with(".quotamov-") && name.ends_with(".tmp");
}

void PrintTo(const SweepCase& c, std::ostream* out) {
  *out << c.what;
}

const SweepCase kSweepCases[] = {
    SweepCase{"one_filesystem", false},
    SweepCase{"across_filesystems", true},
    SweepCase{"across_through_hidden_files", true, false},
    SweepCase{"one_filesystem_linking", false, false, nullptr, true},
    SweepCase{"one_filesystem_stuck_source", false, true, "00000003.tu0"},
    SweepCase{"across_stuck_source", true, true, "00000003.tu0"},
    // The same for every user, without mounts.
    SweepCase{"one_filesystem_in_tmp", false, true, nullptr, false, false},
    SweepCase{"across_taken_for_two_in_tmp", true, true, nullptr, false, false},
    SweepCase{"across_through_hidden_files_in_tmp", true, false, nullptr, false, false},
    SweepCase{"across_stuck_source_in_tmp", true, true, "00000003.tu0", false, false},
#ifndef _WIN32
    // Four workers copy; crashes from the commit of their batch on.
    SweepCase{"across_four_workers_from_the_commit", true, true, nullptr, false, true, 4},
    SweepCase{"across_four_workers_from_the_commit_in_tmp", true, true, nullptr, false, false, 4},
#endif
};

#ifdef _WIN32
constexpr char kSweepChild[] = "crash_sweep";
#endif

// The run of a child process, in the working directory: cut short just
// before its `crash_at`th file-system call (0: not at all), with the stuck
// bundle let go unless `stuck`. Gives its exit code.
int run_cut_short(SweepCase c, const std::string& in, const std::string& out, long crash_at,
                  bool stuck) {
  if (!stuck) c.stuck = nullptr;
  const std::string stuck_source = c.stuck ? platform::join(in, c.stuck) : "";
  const std::string stuck_copy = c.stuck ? platform::join(out, c.stuck) : "";
  // What the disk refuses. On one filesystem the stuck bundle's rename,
  // the first call that names it in the destination, is refused too; the
  // naming of its copy is not.
  bool renamed = c.across;
  platform::FaultHook refusals = [=](platform::Op op, const std::string& path) mutable {
    if (!c.unnamed_files && op == platform::Op::open && path.ends_with("(temporary)"))
      return EOPNOTSUPP;
    if (c.no_noreplace && op == platform::Op::name) return EINVAL;
    if (c.stuck && op == platform::Op::remove && path == stuck_source) return EPERM;
    if (c.stuck && op == platform::Op::name && path == stuck_copy && !renamed) {
      renamed = true;
      return EPERM;
    }
    return 0;
  };
  if (!c.real_mounts) {
    // Nothing is flushed: a process that ends keeps its writes all the
    // same, and /tmp is shared with others.
    const std::string& out_dir = out;
    const bool across = c.across;
    platform::set_pretence_hook([=](const std::string& path) {
      return platform::Pretence{
          across && path.starts_with(out_dir), platform::FlushKind::none_needed, {}};
    });
  }
  // The calls come in one order, so that each crash point is the same
  // moment in every sweep (see `workers`).
  transfer::set_copy_workers(c.workers);
  if (crash_at > 0 && c.workers > 1) {
    // Asked from the workers too: the refusals across filesystems only read
    // what they hold. The batch's flush starts the count.
    platform::set_fault_hook([=](platform::Op op, const std::string& path) {
      if (op != platform::Op::flush) return refusals(op, path);
      testing_support::crash_before_call(crash_at, kCrashed, refusals);
      return platform::check_fault(op, path);
    });
  } else if (crash_at > 0) {
    testing_support::crash_before_call(crash_at, kCrashed, refusals);
  } else {
    platform::set_fault_hook(refusals);
  }
  const char* argv[] = {"quotamov", in.c_str(), out.c_str(), kLimit, nullptr};
  return transfer::run(transfer::parse_command_line(4, argv));
}

class CrashSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override {
    std::string first = first_dir_.path(), second = second_dir_.path();
#ifdef _WIN32
    // The door there takes no pretended filesystem and has no link fallback,
    // and every copy goes through a hidden file: the other cases are Linux's.
    if (!GetParam().real_mounts || GetParam().no_noreplace || !GetParam().unnamed_files)
      GTEST_SKIP() << "a case of the Linux door";
    // The work disk is the first filesystem; the second drive, the other.
    if (GetParam().across) {
      second_mount_.emplace("size=16m");
      if (!second_mount_->mounted()) GTEST_SKIP() << second_mount_->error();
      second = second_mount_->path();
    }
#else
    if (GetParam().real_mounts) {
      first_mount_.emplace("size=16m");
      second_mount_.emplace("size=16m");
      if (!first_mount_->mounted()) GTEST_SKIP() << first_mount_->error();
      if (!second_mount_->mounted()) GTEST_SKIP() << second_mount_->error();
      first = first_mount_->path();
      second = second_mount_->path();
    }
#endif
    in_ = first + "/in";
    work_ = first + "/work";
    out_ = GetParam().across ? second + "/out" : first + "/out";
    for (const std::string& dir : {in_, work_, out_})
      ASSERT_TRUE(std::filesystem::create_directory(dir)) << dir;
  }

  // Every directory as before the first run.
  void reset() {
    for (const std::string& dir : {in_, work_, out_})
      for (const std::string& name : list_dir(dir)) std::filesystem::remove_all(dir + "/" + name);
    for (const Bundle& b : bundles()) write_file(in_ + "/" + b.name, b.bytes);
    write_file(out_ + "/" + kWaiting.name, kWaiting.bytes);
  }

  // Runs the program in a child process, cut short just before its
  // `crash_at`th file-system call (0: not at all); gives the exit code.
  // Without `stuck`, the stuck bundle is let go.
  int run_in_child(long crash_at, bool stuck = true) {
#ifdef _WIN32
    return testing_support::run_child(
        kSweepChild, {GetParam().what, in_, out_, std::to_string(crash_at), stuck ? "1" : "0"},
        work_);
#else
    std::fflush(nullptr);  // nothing of this process is written twice
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, fd);
      if (chdir(work_.c_str()) != 0) _exit(126);
      testing_support::reset_screen_state();
      _exit(run_cut_short(GetParam(), in_, out_, crash_at, stuck));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
  }

  // Names in `dir`, without the hidden files a crash may have left.
  Names names_in(const std::string& dir) {
    Names names = list_dir(dir);
    if (!GetParam().unnamed_files) std::erase_if(names, is_hidden_temporary);
    return names;
  }

  // What must hold whenever the run stopped, crashed or not. Gives whether a
  // bundle is in both directories.
  bool expect_nothing_lost() {
    bool in_both = false;
    // A crash may leave the record of what it was about to deliver.
    Names in_allowed{kProbe, testing_support::kIntentFile}, out_allowed{kProbe, kWaiting.name};
    for (const Bundle& b : bundles()) {
      SCOPED_TRACE(b.name);
      const bool in_source = exists(in_ + "/" + b.name);
      const bool in_dest = exists(out_ + "/" + b.name);
      EXPECT_TRUE(in_source || in_dest) << "lost";
      if (in_source) {
        EXPECT_TRUE(read_file(in_ + "/" + b.name) == b.bytes) << "source changed";
      }
      if (in_dest) {
        EXPECT_TRUE(read_file(out_ + "/" + b.name) == b.bytes) << "copy not whole";
      }
      in_both |= in_source && in_dest;
      in_allowed.push_back(b.name);
      out_allowed.push_back(b.name);
    }
    EXPECT_EQ(read_file(out_ + "/" + kWaiting.name), kWaiting.bytes);
    // Nothing else: no temporary file, named like a bundle or hidden.
    for (const std::string& name : names_in(in_))
      EXPECT_NE(std::find(in_allowed.begin(), in_allowed.end(), name), in_allowed.end()) << name;
    for (const std::string& name : names_in(out_))
      EXPECT_NE(std::find(out_allowed.begin(), out_allowed.end(), name), out_allowed.end()) << name;
    // A move is logged only once its copy is whole under the bundle's name.
    // The stuck bundle's copy is taken back after its line.
    const char* stuck = GetParam().stuck;
    if (exists(work_ + "/" + transfer::kLogFileName)) {
      const std::string prefix = "Moved file " + platform::join(out_, "");
      for (const std::string& message : log_messages(work_ + "/" + transfer::kLogFileName)) {
        // A dead run's hidden temporaries are removed by the next one.
        if (message.starts_with("Removed leftover " + out_ + "/.quotamov-")) continue;
        if (stuck && (message == prefix + stuck ||
                      message == "ERROR Deleting " + platform::join(in_, stuck)))
          continue;
        EXPECT_TRUE(message.starts_with(prefix) &&
                    exists(out_ + "/" + message.substr(prefix.size())))
            << message;
      }
    }
    return in_both;
  }

  // What a run that ended normally leaves: every bundle once, in the
  // unpacking directory, but a stuck one: that is skipped, whole in the
  // inbound and nowhere else, and the run goes on past it and ends well.
  void expect_all_delivered(int code, bool stuck_now = true) {
    const char* stuck = stuck_now ? GetParam().stuck : nullptr;
    EXPECT_EQ(code, 0);
    Names delivered{kWaiting.name}, kept;
    for (const Bundle& b : bundles()) {
      if (stuck && b.name == stuck) {
        kept.push_back(b.name);
        EXPECT_TRUE(read_file(in_ + "/" + b.name) == b.bytes) << b.name;
        EXPECT_FALSE(exists(out_ + "/" + b.name));
      } else {
        delivered.push_back(b.name);
        EXPECT_TRUE(read_file(out_ + "/" + b.name) == b.bytes) << b.name;
      }
    }
    std::sort(delivered.begin(), delivered.end());
    // No hidden temporary either: a crashed run's are removed.
    EXPECT_EQ(list_dir(out_), delivered);
    EXPECT_EQ(names_in(in_), kept);
    EXPECT_EQ(names_in(work_), Names{transfer::kLogFileName});
    const Names logged = log_messages(work_ + "/" + transfer::kLogFileName);
    if (stuck) {
      EXPECT_NE(
          std::find(logged.begin(), logged.end(), "ERROR Deleting " + platform::join(in_, stuck)),
          logged.end());
    }
    expect_one_line_per_delivery(logged, stuck);
  }

  // The log says each delivery once, however the runs before were cut
  // short: one line for each bundle in the unpacking directory, none for one
  // still in the inbound. A copy whose source may not be deleted is logged,
  // then taken back with a line that says so.
  void expect_one_line_per_delivery(const Names& logged, const char* stuck) {
    const std::string prefix = "Moved file " + platform::join(out_, "");
    for (const Bundle& b : bundles()) {
      SCOPED_TRACE(b.name);
      const auto moved = std::count(logged.begin(), logged.end(), prefix + b.name);
      const auto taken_back =
          std::count(logged.begin(), logged.end(), "ERROR Deleting " + platform::join(in_, b.name));
      const bool delivered = !(stuck && b.name == stuck);
      EXPECT_EQ(moved - taken_back, delivered ? 1 : 0) << "lines of the moves";
    }
  }

  TempDir first_dir_, second_dir_;
  std::optional<TmpfsMount> first_mount_, second_mount_;
  std::string in_, work_, out_;
};

TEST_P(CrashSweep, EveryCrashPointLeavesEachBundleWholeAndTheNextRunDelivers) {
  long crash_at = 1;
  int left_in_both = 0;  // crash points between naming a copy and deleting its source
  for (; crash_at < kMostCalls; ++crash_at) {
    SCOPED_TRACE("crash before file-system call " + std::to_string(crash_at));
    reset();
    const int code = run_in_child(crash_at);
    if (code != kCrashed) {
      // The run was done before that call: the sweep is through.
      expect_nothing_lost();
      expect_all_delivered(code);
      break;
    }
    left_in_both += expect_nothing_lost();
    SCOPED_TRACE("the run after the crash");
    expect_all_delivered(run_in_child(0));
    if (GetParam().stuck) {
      SCOPED_TRACE("once the stuck bundle may go");
      expect_all_delivered(run_in_child(0, false), false);
    }
    if (HasFailure()) break;  // the first crash point that fails says it all
  }
  EXPECT_LT(crash_at, kMostCalls) << "the run never completed";
  // Every bundle took several calls: the sweep went through the whole run.
  EXPECT_GT(crash_at, static_cast<long>(4 * bundles().size()));
  // Some crashes left copies for the next run to complete.
  if (GetParam().across || GetParam().stuck || GetParam().no_noreplace) {
    EXPECT_GT(left_in_both, 0);
  }
  std::printf("[ sweep    ] %s: %ld crash points, %d with bundles in both directories\n",
              GetParam().what, crash_at - 1, left_in_both);
}

INSTANTIATE_TEST_SUITE_P(Filesystems, CrashSweep, ::testing::ValuesIn(kSweepCases),
                         [](const auto& info) { return std::string(info.param.what); });

#ifdef _WIN32
// The child's side of run_in_child: the case by its name, the inbound, the
// unpacking directory, the crash point and whether the stuck bundle stays.
const testing_support::ChildEntry kSweepChildEntry(kSweepChild,
                                                   [](const std::vector<std::string>& args) {
                                                     if (args.size() != 5) return 125;
                                                     for (const SweepCase& c : kSweepCases)
                                                       if (args[0] == c.what)
                                                         return run_cut_short(c, args[1], args[2],
                                                                              std::stol(args[3]),
                                                                              args[4] == "1");
                                                     return 125;
                                                   });
#endif

}  // namespace
