#include "transfer/engine/mover.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "platform/fault_hook.h"
#include "platform/file_io.h"
#include "platform/path.h"
#include "test_support.h"
#include "transfer/engine/activity_log.h"
#include "transfer/rules/bundle_names.h"

namespace {

using testing_support::exists;
using testing_support::list_dir;
using testing_support::log_messages;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::run_quotamov;
using testing_support::TempDir;
using testing_support::TmpfsMount;
using testing_support::write_file;

using Names = std::vector<std::string>;

// The copy's buffer, where it uses one.
#ifdef _WIN32
constexpr std::size_t kChunk = 1 << 16;
#else
constexpr std::size_t kChunk = 8192;
#endif
// The most one call of the kernel's copy takes.
constexpr std::size_t kKernelChunk = 1 << 20;

std::uint64_t inode_of(const std::string& path) {
  return testing_support::file_identity(path);
}

// How the door names a copy before it has its bundle's name: an unnamed
// file, or on Windows a hidden one.
#ifdef _WIN32
const std::string kTemporary = ".quotamov-";
constexpr int kQuotaExceeded = ENOSPC;  // the door there reports a quota as a full disk
#else
const std::string kTemporary = "(temporary ";
constexpr int kQuotaExceeded = EDQUOT;
#endif

// What the mover tells of its moves.
struct Told : transfer::Events {
  void moving(const std::string& name) override { moving_names.push_back(name); }
  std::vector<std::string> moving_names;
};

// Moves in this process, as a run does: the log goes to a scratch current
// directory.
class MoverTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::reset_screen_state(); }

  // Takes each bundle in turn, then completes the run's moves. The bundles
  // skipped go into skips_, in the order found.
  transfer::Outcome move(const Names& names, const std::string& dest_dir) {
    platform::File source, dest;
    EXPECT_EQ(platform::open_directory(source_.path() + "/", &source), 0);
    EXPECT_EQ(platform::open_directory(dest_dir + "/", &dest), 0);
    transfer::ActivityLog log;
    transfer::Mover mover(source, dest, same_drive_, log, 1, told_);
    transfer::Outcome failed;
    skips_.clear();
    const auto take_skips = [&] {
      for (transfer::Skip& skip : mover.take_skips()) skips_.push_back(std::move(skip));
    };
    for (const std::string& name : names) {
      transfer::BundleOutcome moved = mover.move_bundle(name);
      take_skips();
      if (moved.fate == transfer::Fate::skipped) skips_.push_back(std::move(moved.skip));
      if (moved.fate == transfer::Fate::failed) {
        failed = std::move(moved.failure);
        break;
      }
    }
    transfer::Outcome finished = mover.finish_moves();
    take_skips();
    return failed ? failed : finished;
  }
  // The one bundle skipped, or a failure in its place.
  const transfer::Skip& skipped(const transfer::Outcome& failed) {
    static const transfer::Skip none{"(none)", 0, transfer::SkipReason::unreadable, {}};
    EXPECT_FALSE(failed) << failed->message;
    EXPECT_EQ(skips_.size(), 1u);
    return skips_.empty() ? none : skips_.front();
  }
  std::string copying(const std::string& name) {
    return "ERROR Copying " + src(name) + " to " + dst(name);
  }
  transfer::Outcome move(const std::string& name, const std::string& dest_dir) {
    return move(Names{name}, dest_dir);
  }
  std::string src(const std::string& name) { return source_.path() + "/" + name; }
  std::string dst(const std::string& name) { return dest_.path() + "/" + name; }
  std::vector<std::string> logged() { return log_messages(work_ / transfer::kLogFileName); }
  bool log_exists() { return exists(work_ / transfer::kLogFileName); }

  bool same_drive_ = false;
  std::vector<transfer::Skip> skips_;
  Told told_;
  TempDir work_;
  testing_support::ScopedCurrentDir in_work_{work_.path()};
  TempDir source_;
  TempDir dest_;
};

TEST_F(MoverTest, RenameWithinAFilesystemKeepsTheFile) {
  same_drive_ = true;
  write_file(source_ / "00FF1234.MO0", "bundle");
  const auto before = inode_of(source_ / "00FF1234.MO0");

  EXPECT_FALSE(move("00FF1234.MO0", dest_.path()));

  EXPECT_EQ(inode_of(dest_ / "00FF1234.MO0"), before);
  EXPECT_EQ(read_file(dest_ / "00FF1234.MO0"), "bundle");
  EXPECT_TRUE(list_dir(source_.path()).empty());
  EXPECT_EQ(logged(), Names{"Moved file " + dst("00FF1234.MO0")});
  // Told before anything is tried.
  EXPECT_EQ(told_.moving_names, Names{"00FF1234.MO0"});
}

// Copies on one filesystem, as when a rename is refused: every user can run
// these.
class CopyTest : public MoverTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(CopyTest, CopiesByteForByteThenDeletesTheSource) {
  const std::string bytes = pattern_bytes(GetParam(), 7);
  write_file(source_ / "00ff1234.su0", bytes);

  EXPECT_FALSE(move("00ff1234.su0", dest_.path()));

  EXPECT_EQ(list_dir(dest_.path()), Names{"00ff1234.su0"});  // and no temporary
  EXPECT_NE(inode_of(dest_ / "00ff1234.su0"), 0u);
  EXPECT_TRUE(read_file(dest_ / "00ff1234.su0") == bytes);
  EXPECT_TRUE(list_dir(source_.path()).empty());
  EXPECT_EQ(logged(), Names{"Moved file " + dst("00ff1234.su0")});
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopyTest,
                         ::testing::Values(0, 1, kChunk, 2 * kChunk, 3 * kChunk + 123, 1 << 20,
                                           (3 << 20) + 5));

// Across a real second filesystem, where no rename can help.
TEST_F(MoverTest, CopiesToAnotherFilesystem) {
  TmpfsMount other("size=4m");
  if (!other.mounted()) GTEST_SKIP() << "destination tmpfs: " << other.error();
  const std::string bytes = pattern_bytes(2 * kChunk + 9, 5);
  write_file(source_ / "00ff1234.fr0", bytes);
  same_drive_ = true;  // as the survey may say of a bind mount: the rename fails, the copy follows

  EXPECT_FALSE(move("00ff1234.fr0", other.path()));

  EXPECT_TRUE(read_file(other / "00ff1234.fr0") == bytes);
  EXPECT_TRUE(list_dir(source_.path()).empty());
  EXPECT_EQ(logged(), Names{"Moved file " + other.path() + "/00ff1234.fr0"});
}

// A file of the bundle's name already in the destination. The same bytes are
// a move that a crash cut short after naming its copy, and it is completed;
// anything else stays as it is, and the bundle goes under its next name.
struct WaitingCase {
  const char* what;
  std::string waiting;  // the destination's file; the bundle is "bundle bytes"
  bool completes;
};

void PrintTo(const WaitingCase& c, std::ostream* out) {
  *out << c.what;
}

class NameTakenTest : public MoverTest, public ::testing::WithParamInterface<WaitingCase> {};

TEST_P(NameTakenTest, OnlyTheSameBytesCompleteTheMove) {
  const WaitingCase& c = GetParam();
  for (bool same_drive : {true, false}) {
    SCOPED_TRACE(same_drive ? "same filesystem" : "copy");
    same_drive_ = same_drive;
    write_file(source_ / "00FF1234.TH0", "bundle bytes");
    write_file(dest_ / "00FF1234.TH0", c.waiting);

    const transfer::Outcome failed = move("00FF1234.TH0", dest_.path());

    EXPECT_FALSE(failed) << failed->message;
    EXPECT_FALSE(exists(source_ / "00FF1234.TH0"));
    if (c.completes) {
      EXPECT_EQ(list_dir(dest_.path()), Names{"00FF1234.TH0"});
      EXPECT_EQ(read_file(dest_ / "00FF1234.TH0"), "bundle bytes");
      EXPECT_EQ(logged(), Names{"Moved file " + dst("00FF1234.TH0")});
    } else {
      EXPECT_EQ(list_dir(dest_.path()), (Names{"00FF1234.TH0", "00FF1234.TH1"}));
      EXPECT_EQ(read_file(dest_ / "00FF1234.TH0"), c.waiting);
      EXPECT_EQ(read_file(dest_ / "00FF1234.TH1"), "bundle bytes");
      EXPECT_EQ(logged(), Names{"Moved file " + dst("00FF1234.TH1")});
    }
    for (const std::string& name : list_dir(dest_.path())) unlink((dest_ / name).c_str());
    unlink((work_ / transfer::kLogFileName).c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameTakenTest,
    ::testing::Values(WaitingCase{"another_bundle", "bundle still waiting", false},
                      WaitingCase{"same_size_other_bytes", "bundle bytez", false},
                      WaitingCase{"a_prefix", "bundle", false},
                      WaitingCase{"the_same_bytes", "bundle bytes", true}),
    [](const auto& info) { return std::string(info.param.what); });

// A loose packet whose name is taken goes under the first free one of its
// fresh names; a copy of it already under one of those (a move cut short)
// is the packet, and its move is completed there.
TEST_F(MoverTest, PacketGivesWayToAFreshNameAndIsFoundUnderOne) {
  const std::vector<std::string> names = transfer::delivery_names("0000abcd.pkt");
  const struct {
    const char* what;
    Names taken;             // by other files
    std::string copy_under;  // where an identical copy waits; empty for none
    std::string delivered;
  } cases[] = {
      {"own name taken in another case", {"0000ABCD.PKT"}, "", names[1]},
      {"the first fresh one taken too", {"0000abcd.pkt", names[1]}, "", names[2]},
      {"a cut short move under a fresh name", {"0000abcd.pkt"}, names[2], names[2]},
  };
  for (const auto& c : cases) {
    for (bool same_drive : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (same_drive ? ", same filesystem" : ", copy"));
      same_drive_ = same_drive;
      write_file(source_ / "0000abcd.pkt", "packet bytes");
      for (const std::string& name : c.taken) write_file(dest_ / name, "other bytes!");
      if (!c.copy_under.empty()) write_file(dest_ / c.copy_under, "packet bytes");

      const transfer::Outcome failed = move("0000abcd.pkt", dest_.path());

      EXPECT_FALSE(failed) << failed->message;
      EXPECT_FALSE(exists(source_ / "0000abcd.pkt"));
      EXPECT_EQ(read_file(dest_ / c.delivered), "packet bytes");
      EXPECT_EQ(list_dir(dest_.path()).size(), c.taken.size() + 1);
      for (const std::string& name : c.taken) EXPECT_EQ(read_file(dest_ / name), "other bytes!");
      EXPECT_EQ(logged(), Names{"Moved file " + dst(c.delivered)});
      for (const std::string& name : list_dir(dest_.path())) unlink((dest_ / name).c_str());
      unlink((work_ / transfer::kLogFileName).c_str());
    }
  }
}

#ifndef _WIN32  // hard links
// The destination entry is the source itself. With exactly its two names,
// one in each directory, it is what a rename that had to link and then
// unlink leaves when cut short: the source's name goes, and the move is
// logged once. A third name elsewhere makes it someone's hard link: the only
// copy, never deleted.
TEST_F(MoverTest, SourceUnderItsDestinationNameIsACutShortRename) {
  for (bool third_name : {false, true}) {
    for (bool same_drive : {true, false}) {
      SCOPED_TRACE(std::string(same_drive ? "same filesystem" : "copy") +
                   (third_name ? ", a third name" : ""));
      same_drive_ = same_drive;
      write_file(source_ / "00FF1234.TU0", "only copy");
      ASSERT_EQ(link((source_ / "00FF1234.TU0").c_str(), (dest_ / "00FF1234.TU0").c_str()), 0);
      if (third_name) {
        ASSERT_EQ(link(src("00FF1234.TU0").c_str(), (work_ / "kept").c_str()), 0);
      }

      const transfer::Outcome failed = move("00FF1234.TU0", dest_.path());

      EXPECT_EQ(read_file(dest_ / "00FF1234.TU0"), "only copy");
      if (third_name) {
        EXPECT_EQ(skipped(failed).reason, transfer::SkipReason::no_free_name);
        EXPECT_EQ(read_file(source_ / "00FF1234.TU0"), "only copy");
        EXPECT_EQ(logged(), Names{copying("00FF1234.TU0")});
      } else {
        EXPECT_FALSE(failed) << failed->message;
        EXPECT_FALSE(exists(source_ / "00FF1234.TU0"));
        EXPECT_EQ(logged(), Names{"Moved file " + dst("00FF1234.TU0")});
      }
      for (const std::string& path : {src("00FF1234.TU0"), dst("00FF1234.TU0"), work_ / "kept",
                                      work_ / transfer::kLogFileName})
        unlink(path.c_str());
    }
  }
}

// The same cut-short rename, with a new bundle put under the source's name
// while it is completed: the move is not, and the destination's name, now
// the only one of the first bundle, stays with it.
TEST_F(MoverTest, CutShortRenameWhoseSourceNameIsReplacedKeepsBoth) {
  for (bool same_drive : {true, false}) {
    SCOPED_TRACE(same_drive ? "same filesystem" : "copy");
    same_drive_ = same_drive;
    write_file(source_ / "00FF1234.TU0", "only copy");
    ASSERT_EQ(link(src("00FF1234.TU0").c_str(), dst("00FF1234.TU0").c_str()), 0);
    bool replaced = false;
    platform::set_fault_hook([&](platform::Op op, const std::string& path) {
      if (op == platform::Op::flush_directory && path == dest_.path() + "/" && !replaced) {
        replaced = true;
        write_file(work_ / "new", "a new bundle");
        rename((work_ / "new").c_str(), src("00FF1234.TU0").c_str());
      }
      return 0;
    });
    const transfer::Outcome failed = move("00FF1234.TU0", dest_.path());
    platform::set_fault_hook({});

    ASSERT_TRUE(replaced);
    EXPECT_EQ(skipped(failed).reason, transfer::SkipReason::changed);
    EXPECT_EQ(read_file(dest_ / "00FF1234.TU0"), "only copy");
    EXPECT_EQ(read_file(source_ / "00FF1234.TU0"), "a new bundle");
    EXPECT_EQ(logged(), Names{copying("00FF1234.TU0")});
    for (const std::string& path :
         {src("00FF1234.TU0"), dst("00FF1234.TU0"), work_ / transfer::kLogFileName})
      unlink(path.c_str());
  }
}

// One directory given twice (as the mover meets it wherever the run's own
// refusal could not tell): a bundle with a second name elsewhere is there
// under its own name, which is no rename cut short, whether asked before the
// quota or at its turn. Nothing of it is deleted.
TEST_F(MoverTest, OneDirectoryGivenTwiceKeepsABundleLinkedElsewhere) {
  write_file(source_ / "00FF1234.TU0", "only copy here");
  ASSERT_EQ(link(src("00FF1234.TU0").c_str(), (work_ / "elsewhere").c_str()), 0);
  for (bool before_the_quota : {true, false}) {
    SCOPED_TRACE(before_the_quota ? "before the quota" : "at its turn");
    platform::File dir, again;
    ASSERT_EQ(platform::open_directory(source_.path() + "/", &dir), 0);
    ASSERT_EQ(platform::open_directory(source_.path() + "/", &again), 0);
    transfer::ActivityLog log;
    transfer::Mover mover(dir, again, false, log);
    std::uint64_t size = 0;
    const transfer::Fate fate = before_the_quota ? mover.resume_bundle("00FF1234.TU0", &size).fate
                                                 : mover.move_bundle("00FF1234.TU0").fate;
    (void)mover.finish_moves();

    EXPECT_NE(fate, transfer::Fate::moved);
    EXPECT_EQ(list_dir(source_.path()), Names{"00FF1234.TU0"});
    EXPECT_EQ(read_file(source_ / "00FF1234.TU0"), "only copy here");
    for (const std::string& line : logged()) EXPECT_FALSE(line.starts_with("Moved file")) << line;
  }
}

#endif

// A source that cannot be opened is skipped: its copy is not begun.
TEST_F(MoverTest, VanishedSourceIsSkippedAsUnableToOpenSourceFile) {
  for (bool same_drive : {true, false}) {
    SCOPED_TRACE(same_drive ? "same filesystem" : "copy");
    same_drive_ = same_drive;
    const transfer::Skip skip = skipped(move("GONE.MO0", dest_.path()));
    EXPECT_EQ(skip.reason, transfer::SkipReason::unreadable);
    EXPECT_EQ(skip.failure.message, "Unable to Open Source File " + src("GONE.MO0"));
    EXPECT_EQ(skip.failure.error, ENOENT);
    EXPECT_TRUE(list_dir(dest_.path()).empty());
    EXPECT_EQ(logged(), Names{copying("GONE.MO0")});
    unlink((work_ / transfer::kLogFileName).c_str());
  }
}

#ifndef _WIN32  // symbolic links and FIFOs
// Something other than a plain file put under a bundle's name after the
// search found it: it is neither followed, nor read, nor moved.
TEST_F(MoverTest, SwappedInLinkOrFifoIsNeverFollowedOrRead) {
  write_file(work_ / "secret", "not a bundle");
  for (bool same_drive : {true, false}) {
    SCOPED_TRACE(same_drive ? "same filesystem" : "copy");
    same_drive_ = same_drive;
    ASSERT_EQ(symlink((work_ / "secret").c_str(), (source_ / "LINK.MO0").c_str()), 0);
    ASSERT_EQ(mkfifo((source_ / "FIFO.MO0").c_str(), 0644), 0);

    for (const char* name : {"LINK.MO0", "FIFO.MO0"}) {
      SCOPED_TRACE(name);
      const transfer::Outcome failed = move(name, dest_.path());  // would hang on a FIFO read
      EXPECT_EQ(skipped(failed).failure.message, "Unable to Open Source File " + src(name));
    }
    EXPECT_EQ(list_dir(source_.path()), (Names{"FIFO.MO0", "LINK.MO0"}));
    EXPECT_TRUE(list_dir(dest_.path()).empty());
    EXPECT_EQ(logged(), (Names{copying("LINK.MO0"), copying("FIFO.MO0")}));
    unlink((work_ / transfer::kLogFileName).c_str());
    unlink((source_ / "LINK.MO0").c_str());
    unlink((source_ / "FIFO.MO0").c_str());
  }
}

#endif

// Where an error came from decides whom it blames (error_class.h): one row
// per class, each fault aimed at one call as a real disk does not give it on
// demand. Each leaves the source whole, no temporary and no partial bundle,
// and reports the failed call's error: the bundle skipped for `skip`, or,
// for a fault of the destination as a whole, the run ended.
struct CopyFault {
  const char* what;
  platform::Op op;
  const char* target;  // "source", "temporary", "bundle" (its name in the destination), "dest_dir"
  int nth;
  int error;
  std::optional<transfer::SkipReason> skip;  // empty: the run ends
  bool every_name = false;                   // the destination refuses a plain name the same way
};

void PrintTo(const CopyFault& fault, std::ostream* out) {
  *out << fault.what;
}

class CopyFaultTest : public MoverTest, public ::testing::WithParamInterface<CopyFault> {};

TEST_P(CopyFaultTest, FailedCopyKeepsTheSourceAndLeavesNoFile) {
  const CopyFault& f = GetParam();
  // Longer than a chunk by any method, so that there is a read after the
  // first: a copy ends at the length the source had, with no call after it.
  const std::string bytes = pattern_bytes(kKernelChunk + 3 * kChunk + 5, 3);
  write_file(source_ / "00FF1234.WE0", bytes);
  const std::string kind = f.target;
  // Each unnamed temporary has a number of its own after "(temporary ".
  const std::string target = kind == "source"      ? src("00FF1234.WE0")
                             : kind == "temporary" ? dst(kTemporary)
                             : kind == "bundle"    ? dst("00FF1234.WE0")
                                                   : dest_.path() + "/";
  transfer::Outcome failed;
  {
    std::vector<testing_support::Fault> faults{{f.op, target, f.error, f.nth, kind != "temporary"}};
    // The probe's plain name is the second naming in the destination.
    if (f.every_name) faults.push_back({f.op, dest_.path() + "/", f.error, 2});
    testing_support::FaultPlan plan(faults);
    failed = move("00FF1234.WE0", dest_.path());
  }

  const std::string message = copying("00FF1234.WE0");
  if (f.skip) {
    const transfer::Skip& skip = skipped(failed);
    EXPECT_EQ(skip.reason, *f.skip);
    EXPECT_EQ(skip.failure.message, message);
    EXPECT_EQ(skip.failure.error, f.error);
  } else {
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, message);
    EXPECT_EQ(failed->error, f.error) << std::strerror(failed->error);
    EXPECT_TRUE(skips_.empty());
  }
  EXPECT_TRUE(read_file(src("00FF1234.WE0")) == bytes);
  EXPECT_TRUE(list_dir(dest_.path()).empty());
  EXPECT_EQ(logged(), Names{message});
}

using transfer::SkipReason;
INSTANTIATE_TEST_SUITE_P(
    Faults, CopyFaultTest,
    ::testing::Values(
        // The source's side: the bundle's own, whatever the error.
        CopyFault{"first_read", platform::Op::read, "source", 1, EIO, SkipReason::unreadable},
        CopyFault{"read_after_a_chunk", platform::Op::read, "source", 2, EIO,
                  SkipReason::unreadable},
        CopyFault{"source_gone_while_copied", platform::Op::read, "source", 2, ENOENT,
                  SkipReason::unreadable},
        // The copy's size: no room for it.
        CopyFault{"write", platform::Op::write, "temporary", 1, ENOSPC, SkipReason::no_space},
        CopyFault{"write_over_quota", platform::Op::write, "temporary", 2, kQuotaExceeded,
                  SkipReason::no_space},
        CopyFault{"write_too_large", platform::Op::write, "temporary", 2, EFBIG,
                  SkipReason::no_space},
        CopyFault{"copy_flush_no_room", platform::Op::flush, "temporary", 1, ENOSPC,
                  SkipReason::no_space},
        CopyFault{"copy_close", platform::Op::close, "temporary", 1, kQuotaExceeded,
                  SkipReason::no_space},
        CopyFault{"naming_no_room", platform::Op::name, "bundle", 1, ENOSPC, SkipReason::no_space},
        CopyFault{"naming_too_large", platform::Op::name, "bundle", 1, EFBIG, SkipReason::no_space},
        // The name: refused where a plain one is taken.
        CopyFault{"name_refused", platform::Op::name, "bundle", 1, EINVAL,
                  SkipReason::name_refused},
        CopyFault{"name_untranslatable", platform::Op::name, "bundle", 1, EILSEQ,
                  SkipReason::name_refused},
        CopyFault{"name_too_long", platform::Op::name, "bundle", 1, ENAMETOOLONG,
                  SkipReason::name_refused},
        // The destination as a whole: the run ends.
        CopyFault{"every_name_refused", platform::Op::name, "bundle", 1, EINVAL, {}, true},
        CopyFault{"copy_flush", platform::Op::flush, "temporary", 1, EIO, {}},
        CopyFault{"naming", platform::Op::name, "bundle", 1, EIO, {}},
        CopyFault{"naming_read_only", platform::Op::name, "bundle", 1, EROFS, {}},
        CopyFault{"directory_flush", platform::Op::flush_directory, "dest_dir", 1, EROFS, {}}),
    [](const auto& info) { return std::string(info.param.what); });

// A source that cannot be deleted once its copy is named (another user's
// bundle in a sticky inbound, an immutable file): the copy goes again, so
// the bundle is in one place, and it is skipped.
TEST_F(MoverTest, UndeletableSourceTakesItsCopyBack) {
  for (bool same_drive : {true, false}) {
    SCOPED_TRACE(same_drive ? "same filesystem" : "copy");
    same_drive_ = same_drive;
    write_file(source_ / "00FF1234.SA0", "bundle");
    transfer::Outcome failed;
    {
      std::vector<testing_support::Fault> faults{
          {platform::Op::remove, src("00FF1234.SA0"), EPERM, 1, true}};
      // On one filesystem the rename is refused the same way first.
      if (same_drive) faults.push_back({platform::Op::name, dst("00FF1234.SA0"), EPERM, 1, true});
      testing_support::FaultPlan plan(faults);
      failed = move("00FF1234.SA0", dest_.path());
    }
    const transfer::Skip& skip = skipped(failed);
    EXPECT_EQ(skip.reason, transfer::SkipReason::undeletable);
    EXPECT_EQ(skip.failure.message, "ERROR Deleting " + src("00FF1234.SA0"));
    EXPECT_EQ(skip.failure.error, EPERM);
    EXPECT_EQ(read_file(source_ / "00FF1234.SA0"), "bundle");
    EXPECT_TRUE(list_dir(dest_.path()).empty());
    EXPECT_EQ(logged(), (Names{"Moved file " + dst("00FF1234.SA0"),
                               "ERROR Deleting " + src("00FF1234.SA0")}));
    unlink((work_ / transfer::kLogFileName).c_str());
    unlink((source_ / "00FF1234.SA0").c_str());
  }
}

// A source deleted by someone else just before this run deletes it (another
// run that found the same copy and completed the move): the copy is now the
// only one, and it must stay.
TEST_F(MoverTest, SourceGoneBeforeItsDeletionKeepsTheCopy) {
  for (bool waiting : {false, true}) {
    SCOPED_TRACE(waiting ? "the copy was already there" : "a new copy");
    const std::string bytes = pattern_bytes(3 * kChunk, 12);
    write_file(source_ / "00FF1234.FR0", bytes);
    if (waiting) write_file(dest_ / "00FF1234.FR0", bytes);
    int taken = 0;
    platform::set_fault_hook([&](platform::Op op, const std::string& path) {
      if (op == platform::Op::remove && path == src("00FF1234.FR0"))
        taken += unlink(path.c_str()) == 0;
      return 0;
    });
    const transfer::Outcome failed = move("00FF1234.FR0", dest_.path());
    platform::set_fault_hook({});

    EXPECT_EQ(taken, 1);
    EXPECT_FALSE(failed) << failed->message;
    EXPECT_TRUE(read_file(dest_ / "00FF1234.FR0") == bytes) << "bundle lost";
    EXPECT_FALSE(exists(source_ / "00FF1234.FR0"));
    EXPECT_EQ(logged(), Names{"Moved file " + dst("00FF1234.FR0")});
    unlink((work_ / transfer::kLogFileName).c_str());
    unlink((dest_ / "00FF1234.FR0").c_str());
  }
}

// Another run through another view of the inbound (which shares no lock
// with this one) delivers the bundle while this run names its own copy, and
// deletes the source: this run's copy goes again, unlogged, and the bundle
// is delivered once. Deleted by anyone else, with no other copy there (or
// only another bundle of its size under its next name), the copy stays as
// the only one.
TEST_F(MoverTest, SourceTakenByAnotherRunIsDeliveredOnce) {
  const std::string bytes = pattern_bytes(2 * kChunk + 3, 31);
  const struct {
    const char* what;
    std::optional<std::string> next_name;  // what stands under 00FF1234.TU1 meanwhile
  } cases[] = {{"the other run's copy stands there", bytes},
               {"only deleted", std::nullopt},
               {"another bundle of its size stands there", pattern_bytes(2 * kChunk + 3, 32)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool other_copy = c.next_name == bytes;
    write_file(source_ / "00FF1234.TU0", bytes);
    bool taken = false;
    platform::set_fault_hook([&](platform::Op op, const std::string& path) {
      if (op == platform::Op::name && path == dst("00FF1234.TU0") && !taken) {
        taken = true;
        if (c.next_name) write_file(dst("00FF1234.TU1"), *c.next_name);
        unlink(src("00FF1234.TU0").c_str());
      }
      return 0;
    });
    const transfer::Outcome failed = move("00FF1234.TU0", dest_.path());
    platform::set_fault_hook({});

    ASSERT_TRUE(taken);
    EXPECT_FALSE(failed) << failed->message;
    EXPECT_TRUE(skips_.empty());
    if (other_copy) {
      EXPECT_EQ(list_dir(dest_.path()), Names{"00FF1234.TU1"});
      EXPECT_TRUE(logged().empty());
    } else {
      EXPECT_TRUE(read_file(dest_ / "00FF1234.TU0") == bytes) << "the only copy went";
      EXPECT_EQ(logged(), Names{"Moved file " + dst("00FF1234.TU0")});
    }
    if (c.next_name) {
      EXPECT_TRUE(read_file(dest_ / "00FF1234.TU1") == *c.next_name);
    }
    for (const std::string& name : list_dir(dest_.path())) unlink((dest_ / name).c_str());
    unlink((work_ / transfer::kLogFileName).c_str());
  }
}

#ifndef _WIN32  // the copy there holds its source without write sharing: no one appends
// A bundle that grows while it is copied (a mailer still writing it under
// its final name) stays for a later run; nothing of it is lost.
TEST_F(MoverTest, BundleGrowingDuringTheCopyStays) {
  const std::string bytes = pattern_bytes(4 * kChunk, 11);
  write_file(source_ / "00FF1234.MO1", bytes);
  bool appended = false;
  platform::set_fault_hook([&](platform::Op op, const std::string& path) {
    if (op == platform::Op::write && !appended && path.starts_with(dst(kTemporary))) {
      appended = true;
      std::FILE* more = std::fopen(src("00FF1234.MO1").c_str(), "ab");
      std::fputs("more mail", more);
      std::fclose(more);
    }
    return 0;
  });
  const transfer::Outcome failed = move("00FF1234.MO1", dest_.path());
  platform::set_fault_hook({});

  ASSERT_TRUE(appended);
  const transfer::Skip& skip = skipped(failed);
  EXPECT_EQ(skip.reason, transfer::SkipReason::changed);
  EXPECT_EQ(skip.failure.message, copying("00FF1234.MO1"));
  EXPECT_EQ(skip.failure.error, EBUSY);
  EXPECT_EQ(skip.size, 4 * kChunk);
  EXPECT_TRUE(read_file(src("00FF1234.MO1")) == bytes + "more mail");
  EXPECT_TRUE(list_dir(dest_.path()).empty());
}

#endif

#ifndef _WIN32
// A bundle that a writer still holds open (a mailer that pauses between
// writes under the final name) is kept for a later run on either path: no
// copy, no line, no skip. A writer that opens it while it is copied breaks
// the lease, and the copy is given up as for a bundle that grew.
TEST_F(MoverTest, BundleAWriterHoldsIsKeptAndABreakDropsTheCopy) {
  for (bool same_drive : {true, false}) {
    SCOPED_TRACE(same_drive ? "same filesystem" : "copy");
    same_drive_ = same_drive;
    write_file(source_ / "00FF1234.MO2", pattern_bytes(100 * 1024, 5));
    const int writer = ::open(src("00FF1234.MO2").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    platform::File source, dest;
    ASSERT_EQ(platform::open_directory(source_.path() + "/", &source), 0);
    ASSERT_EQ(platform::open_directory(dest_.path() + "/", &dest), 0);
    transfer::ActivityLog log;
    {
      transfer::Mover mover(source, dest, same_drive, log, 1, told_);
      EXPECT_EQ(mover.move_bundle("00FF1234.MO2").fate, transfer::Fate::held_open);
      EXPECT_FALSE(mover.finish_moves());
    }
    // The rest of the bundle arrives, whole, where the writer left it.
    const std::string rest = pattern_bytes(200 * 1024, 6);
    ASSERT_EQ(::write(writer, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(writer);
    EXPECT_TRUE(list_dir(dest_.path()).empty());
    EXPECT_FALSE(log_exists());
    EXPECT_TRUE(read_file(src("00FF1234.MO2")) == pattern_bytes(100 * 1024, 5) + rest);
    unlink(src("00FF1234.MO2").c_str());
  }

  same_drive_ = false;
  write_file(source_ / "00FF1234.MO3", pattern_bytes(4 * kChunk, 7));
  int opened = -1;
  platform::set_fault_hook([&](platform::Op op, const std::string& path) {
    if (op == platform::Op::write && opened < 0 && path.starts_with(dst(kTemporary)))
      opened = ::open(src("00FF1234.MO3").c_str(), O_WRONLY | O_NONBLOCK);
    return 0;
  });
  const transfer::Outcome failed = move("00FF1234.MO3", dest_.path());
  platform::set_fault_hook({});
  if (opened >= 0) ::close(opened);
  const transfer::Skip& skip = skipped(failed);
  EXPECT_EQ(skip.reason, transfer::SkipReason::changed);
  EXPECT_TRUE(list_dir(dest_.path()).empty());
  EXPECT_TRUE(exists(src("00FF1234.MO3")));
}

// Where no lease can be had (not the bundle's owner, a filesystem without
// them) the run says so once and moves as before.
TEST_F(MoverTest, WithoutALeaseTheRunSaysSoOnceAndGoesOn) {
  struct Notes : transfer::Events {
    void note(const std::string& text) override { told.push_back(text); }
    std::vector<std::string> told;
  };
  for (int refusal : {EACCES, EINVAL}) {
    SCOPED_TRACE(refusal);
    const Names names{"00FF1234.WE0", "00FF1235.WE0"};
    for (const std::string& name : names) write_file(source_ / name, "bundle " + name);
    platform::File source, dest;
    ASSERT_EQ(platform::open_directory(source_.path() + "/", &source), 0);
    ASSERT_EQ(platform::open_directory(dest_.path() + "/", &dest), 0);
    transfer::ActivityLog log;
    Notes notes;
    platform::set_fault_hook([&](platform::Op op, const std::string&) {
      return op == platform::Op::lease ? refusal : 0;
    });
    {
      transfer::Mover mover(source, dest, false, log, 1, notes);
      for (const std::string& name : names)
        EXPECT_EQ(mover.move_bundle(name).fate, transfer::Fate::moved);
      EXPECT_FALSE(mover.finish_moves());
    }
    platform::set_fault_hook({});
    EXPECT_EQ(list_dir(dest_.path()), names);
    ASSERT_EQ(notes.told.size(), 1u);
    EXPECT_NE(notes.told[0].find(refusal == EACCES ? "not their owner" : "grants none"),
              std::string::npos)
        << notes.told[0];
    for (const std::string& name : names) unlink((dest_ / name).c_str());
    unlink((work_ / transfer::kLogFileName).c_str());
  }
}
#endif

// Copies are committed in batches; a failure within one completes the
// bundles before it and leaves the rest where they were.
TEST_F(MoverTest, FailureInABatchCompletesOnlyWhatCameBefore) {
  const Names names{"0000000A.SU0", "0000000B.SU0", "0000000C.SU0"};
  for (const std::string& name : names) write_file(source_ / name, "bytes of " + name);
  transfer::Outcome failed;
  {
    testing_support::FaultPlan plan({{platform::Op::name, dst("0000000B.SU0"), EIO, 1, true}});
    failed = move(names, dest_.path());
  }
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error, EIO);
  EXPECT_EQ(list_dir(dest_.path()), Names{"0000000A.SU0"});
  EXPECT_EQ(list_dir(source_.path()), (Names{"0000000B.SU0", "0000000C.SU0"}));
  EXPECT_EQ(logged(),
            (Names{"Moved file " + dst("0000000A.SU0"),
                   "ERROR Copying " + src("0000000B.SU0") + " to " + dst("0000000B.SU0")}));
}

#ifndef _WIN32  // unnamed files, and times to the nanosecond
// Where the filesystem has no unnamed files the copy goes into a hidden file
// first; that file never stays behind either.
TEST_F(MoverTest, WithoutUnnamedFilesTheCopyGoesThroughAHiddenFile) {
  const std::string bytes = pattern_bytes(2 * kChunk + 1, 8);
  write_file(source_ / "00FF1234.MO0", bytes);
  {
    testing_support::FaultPlan plan(
        {{platform::Op::open, dst("(temporary)"), EOPNOTSUPP, 1, true}});
    EXPECT_FALSE(move("00FF1234.MO0", dest_.path()));
  }
  EXPECT_EQ(list_dir(dest_.path()), Names{"00FF1234.MO0"});
  EXPECT_TRUE(read_file(dest_ / "00FF1234.MO0") == bytes);
  EXPECT_FALSE(exists(source_ / "00FF1234.MO0"));

  write_file(source_ / "00FF1235.MO0", bytes);
  transfer::Outcome failed;
  {
    testing_support::FaultPlan plan({{platform::Op::open, dst("(temporary)"), EOPNOTSUPP, 1, true},
                                     {platform::Op::write, dest_.path() + "/.quotamov-", ENOSPC}});
    failed = move("00FF1235.MO0", dest_.path());
  }
  EXPECT_EQ(skipped(failed).failure.error, ENOSPC);
  EXPECT_EQ(list_dir(dest_.path()), Names{"00FF1234.MO0"});
  EXPECT_TRUE(read_file(source_ / "00FF1235.MO0") == bytes);
}

// A bundle that changes after its copy began, at each moment up to its
// source's deletion, keeps its source and loses its copy, with the failure of
// a bundle that grew while it was copied. Each change is one that a single
// look would miss: only its size, only its time, or only which file it is.
// The last moment is of a move cut short: its identical copy already waits
// in the destination, and the change comes while that copy is flushed.
enum class Moment {
  during_copy,
  before_naming,
  after_naming,
  while_an_earlier_source_goes,
  while_its_waiting_copy_is_flushed
};
enum class Change { append, append_keeping_time, same_size_new_time, replaced_by_a_lookalike };

void set_modified(const std::string& path, const timespec& when) {
  const timespec times[2] = {when, when};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void change_file(const std::string& path, Change change) {
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  switch (change) {
    case Change::append:
    case Change::append_keeping_time: {
      std::FILE* more = std::fopen(path.c_str(), "ab");
      std::fputs("more mail", more);
      std::fclose(more);
      if (change == Change::append_keeping_time) set_modified(path, before.st_mtim);
      break;
    }
    case Change::same_size_new_time: {
      std::FILE* again = std::fopen(path.c_str(), "r+b");
      std::fputc('X', again);
      std::fclose(again);
      set_modified(path, {before.st_mtim.tv_sec + 7, before.st_mtim.tv_nsec});
      break;
    }
    case Change::replaced_by_a_lookalike: {
      const std::string lookalike = path + ".new";
      write_file(lookalike, read_file(path));
      set_modified(lookalike, before.st_mtim);
      ASSERT_EQ(rename(lookalike.c_str(), path.c_str()), 0);
      break;
    }
  }
}

struct ChangeCase {
  Moment moment;
  Change change;
};

void PrintTo(const ChangeCase& c, std::ostream* out) {
  *out << "moment " << static_cast<int>(c.moment) << ", change " << static_cast<int>(c.change);
}

class ChangedSourceTest : public MoverTest, public ::testing::WithParamInterface<ChangeCase> {
 protected:
  // Whether the call is the one at which the change is made.
  bool at_moment(platform::Op op, const std::string& path, const std::string& first,
                 const std::string& changing) {
    switch (GetParam().moment) {
      case Moment::during_copy:
        return op == platform::Op::write && path.starts_with(dst("(temporary"));
      case Moment::before_naming:
        return op == platform::Op::writeback;
      case Moment::after_naming:
        return op == platform::Op::flush_directory && path == dest_.path() + "/";
      case Moment::while_an_earlier_source_goes:
        return op == platform::Op::remove && path == src(first);
      case Moment::while_its_waiting_copy_is_flushed:
        return op == platform::Op::flush && path == dst(changing);
    }
    return false;
  }
};

TEST_P(ChangedSourceTest, KeepsTheSourceAndUndoesItsCopy) {
  const ChangeCase& c = GetParam();
  const std::string first = "00FF0001.MO0", changing = "00FF0002.MO0";
  write_file(source_ / first, "the bundle before");
  write_file(source_ / changing, pattern_bytes(3 * kChunk + 5, 21));
  if (c.moment == Moment::while_its_waiting_copy_is_flushed)
    write_file(dest_ / changing, read_file(source_ / changing));
  bool armed = false, changed = false, named = false;
  std::string expected;  // the source as the change left it
  platform::set_fault_hook([&](platform::Op op, const std::string& path) {
    armed |= op == platform::Op::open && path == src(changing);
    named |= op == platform::Op::name && path == dst(changing);
    if (armed && at_moment(op, path, first, changing) && !changed) {
      changed = true;
      change_file(src(changing), c.change);
      expected = read_file(src(changing));
    }
    return 0;
  });
  const transfer::Outcome failed = move(Names{first, changing}, dest_.path());
  platform::set_fault_hook({});

  ASSERT_TRUE(changed);
  const std::string message = copying(changing);
  const transfer::Skip& skip = skipped(failed);
  EXPECT_EQ(skip.name, changing);
  EXPECT_EQ(skip.reason, transfer::SkipReason::changed);
  EXPECT_EQ(skip.failure.message, message);
  EXPECT_EQ(skip.failure.error, EBUSY);
  EXPECT_TRUE(read_file(src(changing)) == expected) << "the changed source was touched";
  EXPECT_EQ(list_dir(source_.path()), Names{changing});
  EXPECT_EQ(list_dir(dest_.path()), Names{first});
  EXPECT_EQ(logged(), (Names{"Moved file " + dst(first), message}));
  // Caught before naming, the copy never had a name the unpacker could see.
  if (c.moment == Moment::during_copy || c.moment == Moment::before_naming) {
    EXPECT_FALSE(named);
  }
}

std::vector<ChangeCase> every_change_at_every_moment() {
  std::vector<ChangeCase> all;
  for (Moment m : {Moment::during_copy, Moment::before_naming, Moment::after_naming,
                   Moment::while_an_earlier_source_goes, Moment::while_its_waiting_copy_is_flushed})
    for (Change c : {Change::append, Change::append_keeping_time, Change::same_size_new_time,
                     Change::replaced_by_a_lookalike})
      all.push_back({m, c});
  return all;
}

std::string change_case_name(const ::testing::TestParamInfo<ChangeCase>& info) {
  static const char* const moments[] = {"during_copy", "before_naming", "after_naming",
                                        "while_an_earlier_source_goes",
                                        "while_its_waiting_copy_is_flushed"};
  static const char* const changes[] = {"append", "append_keeping_time", "same_size_new_time",
                                        "replaced_by_a_lookalike"};
  return std::string(moments[static_cast<int>(info.param.moment)]) + "_" +
         changes[static_cast<int>(info.param.change)];
}

INSTANTIATE_TEST_SUITE_P(Moments, ChangedSourceTest,
                         ::testing::ValuesIn(every_change_at_every_moment()), change_case_name);

#endif

// No source is deleted and no rename kept without its "Moved file" line:
// a line that cannot be written takes the bundle back into the source only.
// A rename that cannot go back, because the name was taken again meanwhile,
// stays, and the failure names it.
struct LogFullCase {
  const char* what;
  bool same_drive;
  bool waiting;          // an identical copy waits in the destination: completing it
  bool name_reused;      // a new file arrives under the bundle's name meanwhile
  bool stepped = false;  // another file holds the bundle's own name: it goes to .TU1
};

void PrintTo(const LogFullCase& c, std::ostream* out) {
  *out << c.what;
}

class LogLineRefusedTest : public MoverTest, public ::testing::WithParamInterface<LogFullCase> {};

TEST_P(LogLineRefusedTest, TakesTheBundleBack) {
  const LogFullCase& c = GetParam();
  same_drive_ = c.same_drive;
  const std::string name = "00FF1234.TU0", bytes = pattern_bytes(2 * kChunk + 3, 17);
  const std::string at = c.stepped ? "00FF1234.TU1" : name;
  write_file(source_ / name, bytes);
  if (c.stepped) write_file(dest_ / name, "another bundle");
  if (c.waiting) write_file(dest_ / at, bytes);
  platform::set_fault_hook([&](platform::Op op, const std::string& path) {
    if (op != platform::Op::write || path != transfer::kLogFileName) return 0;
    if (c.name_reused) write_file(src(name), "a new bundle");
    return ENOSPC;
  });
  const transfer::Outcome failed = move(name, dest_.path());
  platform::set_fault_hook({});

  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error, ENOSPC);
  EXPECT_TRUE(logged().empty());
  if (c.name_reused) {
    EXPECT_EQ(failed->message, "Unable to add to logfile " +
                                   platform::join(work_.path(), transfer::kLogFileName) + ": " +
                                   dst(at) + " was moved but not logged");
    EXPECT_EQ(read_file(src(name)), "a new bundle");
    EXPECT_TRUE(read_file(dst(at)) == bytes);
  } else {
    EXPECT_EQ(failed->message,
              "Unable to add to logfile " + platform::join(work_.path(), transfer::kLogFileName));
    EXPECT_TRUE(read_file(src(name)) == bytes);
    EXPECT_EQ(list_dir(dest_.path()), c.stepped ? Names{name} : Names{});
  }
  if (c.stepped) {
    EXPECT_EQ(read_file(dst(name)), "another bundle");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogLineRefusedTest,
    ::testing::Values(LogFullCase{"rename", true, false, false},
                      LogFullCase{"copy", false, false, false},
                      LogFullCase{"waiting_copy", false, true, false},
                      LogFullCase{"rename_name_reused", true, false, true},
                      LogFullCase{"rename_stepped", true, false, false, true},
                      LogFullCase{"copy_stepped", false, false, false, true},
                      LogFullCase{"waiting_copy_stepped", false, true, false, true},
                      LogFullCase{"rename_name_reused_stepped", true, false, true, true}),
    [](const auto& info) { return std::string(info.param.what); });

// The log's messages name it by its full path in the program's own text
// (UTF-8), whatever characters the current directory's name holds.
TEST(LogMessage, NamesTheLogInACurrentDirectoryOfAnyName) {
  TempDir parent;
  const std::string dir = platform::join(parent.path(), "Eingang \xc3\xbc\xe2\x82\xac");
  const std::u8string native(dir.begin(), dir.end());
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::path(native)));
  testing_support::ScopedCurrentDir in_dir(dir);
  platform::set_fault_hook([](platform::Op op, const std::string& path) {
    return op == platform::Op::open && path == transfer::kLogFileName ? EACCES : 0;
  });
  transfer::ActivityLog log;
  const transfer::Outcome failed = transfer::log_event(log, "Moved file x");
  platform::set_fault_hook({});

  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message,
            "Unable to Open Logfile " + platform::join(dir, transfer::kLogFileName));
  EXPECT_EQ(failed->error, EACCES);
}

// Someone delivered a file under the bundle's name while this copy ran: the
// naming is refused, that file stays untouched, and the copy steps on to the
// next free name. With every name taken that way the bundle is skipped.
// A file of the bundle's size under its name that answers an I/O error when
// it is compared is no copy of it: the name is taken, and the bundle steps on
// to its next one on either path.
TEST_F(MoverTest, WaitingFileThatCannotBeComparedCountsAsTaken) {
  for (bool same_drive : {true, false}) {
    SCOPED_TRACE(same_drive ? "same filesystem" : "copy");
    same_drive_ = same_drive;
    const std::string bytes = pattern_bytes(kChunk + 7, 21);
    write_file(source_ / "00FF1234.WE0", bytes);
    write_file(dest_ / "00FF1234.WE0", pattern_bytes(kChunk + 7, 22));
    transfer::Outcome failed;
    {
      testing_support::FaultPlan plan({{platform::Op::read, dst("00FF1234.WE0"), EIO, 1, true}});
      failed = move("00FF1234.WE0", dest_.path());
    }
    EXPECT_FALSE(failed) << failed->message;
    EXPECT_TRUE(skips_.empty());
    EXPECT_TRUE(read_file(dst("00FF1234.WE1")) == bytes);
    EXPECT_FALSE(exists(src("00FF1234.WE0")));
    EXPECT_EQ(logged(), Names{"Moved file " + dst("00FF1234.WE1")});
    unlink(dst("00FF1234.WE0").c_str());
    unlink(dst("00FF1234.WE1").c_str());
    unlink((work_ / transfer::kLogFileName).c_str());
  }
}

TEST_F(MoverTest, NameTakenAtNamingLeavesTheOtherFileAlone) {
  write_file(source_ / "00FF1234.WE0", pattern_bytes(kChunk + 1, 4));
  bool delivered = false;
  platform::set_fault_hook([&](platform::Op op, const std::string& path) {
    if (op == platform::Op::name && path == dst("00FF1234.WE0") && !delivered) {
      delivered = true;
      write_file(path, "another run's bundle");
    }
    return 0;
  });
  transfer::Outcome failed = move("00FF1234.WE0", dest_.path());
  platform::set_fault_hook({});

  ASSERT_TRUE(delivered);
  EXPECT_FALSE(failed) << failed->message;
  EXPECT_EQ(read_file(dst("00FF1234.WE0")), "another run's bundle");
  EXPECT_EQ(list_dir(dest_.path()), (Names{"00FF1234.WE0", "00FF1234.WE1"}));
  EXPECT_TRUE(read_file(dst("00FF1234.WE1")) == pattern_bytes(kChunk + 1, 4));
  EXPECT_FALSE(exists(src("00FF1234.WE0")));
  EXPECT_EQ(logged(), Names{"Moved file " + dst("00FF1234.WE1")});

  // Every name taken while the copy runs.
  unlink(dst("00FF1234.WE1").c_str());
  unlink((work_ / transfer::kLogFileName).c_str());
  write_file(source_ / "00FF1234.WE0", pattern_bytes(kChunk + 1, 4));
  platform::set_fault_hook([&](platform::Op op, const std::string& path) {
    if (op == platform::Op::name && path.rfind(dst("00FF1234.WE"), 0) == 0 && !exists(path))
      write_file(path, "another run's bundle");
    return 0;
  });
  failed = move("00FF1234.WE0", dest_.path());
  platform::set_fault_hook({});

  const transfer::Skip& skip = skipped(failed);
  EXPECT_EQ(skip.reason, transfer::SkipReason::no_free_name);
  EXPECT_EQ(skip.failure.message, "Unable to Open Destination File " + dst("00FF1234.WE0"));
  EXPECT_EQ(skip.failure.error, EEXIST);
  EXPECT_EQ(read_file(dst("00FF1234.WE0")), "another run's bundle");
  EXPECT_EQ(list_dir(dest_.path()).size(), 36u);
  for (const std::string& name : list_dir(dest_.path()))
    EXPECT_EQ(read_file(dest_ / name), "another run's bundle") << name;
  EXPECT_TRUE(read_file(src("00FF1234.WE0")) == pattern_bytes(kChunk + 1, 4));
  EXPECT_EQ(logged(), Names{copying("00FF1234.WE0")});
}

#ifndef _WIN32  // hard links
// On a filesystem whose rename cannot refuse to replace (it says EINVAL) the
// move links and unlinks: the bundle is the same file in the destination.
// Where hard links are refused as well, the run says so once, and plainly.
TEST_F(MoverTest, WithoutRenameNoReplaceTheMoveLinksThenUnlinks) {
  same_drive_ = true;
  write_file(source_ / "00FF1234.SU0", "bundle");
  const auto before = inode_of(source_ / "00FF1234.SU0");
  {
    testing_support::FaultPlan plan({{platform::Op::name, dst("00FF1234.SU0"), EINVAL, 1, true}});
    EXPECT_FALSE(move("00FF1234.SU0", dest_.path()));
  }
  EXPECT_EQ(inode_of(dest_ / "00FF1234.SU0"), before);
  EXPECT_TRUE(list_dir(source_.path()).empty());
  EXPECT_EQ(logged(), Names{"Moved file " + dst("00FF1234.SU0")});

  same_drive_ = false;
  write_file(source_ / "00FF1235.SU0", "bundle");
  transfer::Outcome failed;
  {
    testing_support::FaultPlan plan({{platform::Op::open, dst("(temporary)"), EOPNOTSUPP, 1, true},
                                     {platform::Op::name, dst("00FF1235.SU0"), EINVAL, 1, true},
                                     {platform::Op::link, dst("00FF1235.SU0"), EPERM, 1, true}});
    failed = move("00FF1235.SU0", dest_.path());
  }
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "Unable to name copies in destination dir " + dest_.path() +
                                 "/: it neither renames without replacing nor takes hard links");
  EXPECT_EQ(failed->error, EOPNOTSUPP);
  EXPECT_EQ(read_file(src("00FF1235.SU0")), "bundle");
  EXPECT_EQ(list_dir(dest_.path()), Names{"00FF1234.SU0"});
  EXPECT_EQ(logged(), Names{"Moved file " + dst("00FF1234.SU0")});
}

#endif

// The flushes that no failure of the run would show if they went missing:
// each is made (the planned fault must fire), and where it is reported its
// failure keeps the source.
struct FlushCase {
  const char* what;
  std::function<void(MoverTest&)> prepare;
  std::vector<testing_support::Fault> faults;  // the flush's fault, and what leads to it
  bool source_stays;                           // the run fails, or the bundle is skipped
};

TEST_F(MoverTest, FlushesThatMustBeMade) {
  const std::string name = "00FF1234.FR0", bytes = pattern_bytes(kChunk, 30);
  const FlushCase cases[] = {
      {"source_dir_at_the_end",
       {},
       {{platform::Op::flush_directory, src(""), EIO, 1, true}},
       false},
      {"existing_copy_completed",
       [&](MoverTest&) { write_file(dst(name), bytes); },
       {{platform::Op::flush, dst(name), EIO, 1, true}},
       true},
      {"dest_dir_after_a_copy_is_removed",
       {},
       {{platform::Op::remove, src(name), EPERM, 1, true},
        {platform::Op::flush_directory, dst(""), EIO, 2, true}},
       true},
  };
  for (const FlushCase& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(src(name), bytes);
    if (c.prepare) c.prepare(*this);
    transfer::Outcome failed;
    {
      testing_support::FaultPlan plan(c.faults);
      failed = move(name, dest_.path());
    }
    EXPECT_EQ(static_cast<bool>(failed) || !skips_.empty(), c.source_stays);
    if (c.source_stays) {
      EXPECT_TRUE(read_file(src(name)) == bytes);
    }
    for (const std::string& path : {src(name), dst(name), work_ / transfer::kLogFileName})
      unlink(path.c_str());
  }
}

// A batch is committed once it holds its most bundles or bytes: the first
// bundle's source is gone before the last bundle is read.
TEST_F(MoverTest, BatchIsCommittedAtItsLimits) {
  struct LimitCase {
    const char* what;
    std::vector<std::size_t> sizes;
  };
  const LimitCase cases[] = {
      {"bytes", {std::size_t{transfer::kBatchBytes}, 10}},
      {"bundles", std::vector<std::size_t>(transfer::kBatchBundles + 1, 10)},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    Names names;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      names.push_back("0000" + std::to_string(1000 + i) + ".SA0");
      write_file(source_ / names.back(), std::string(c.sizes[i], 'b'));
    }
    bool first_gone_before_last_read = false;
    platform::set_fault_hook([&](platform::Op op, const std::string& path) {
      if (op == platform::Op::open && path == src(names.back()))
        first_gone_before_last_read = !exists(src(names.front()));
      return 0;
    });
    EXPECT_FALSE(move(names, dest_.path()));
    platform::set_fault_hook({});
    EXPECT_TRUE(first_gone_before_last_read);
    EXPECT_EQ(list_dir(dest_.path()).size(), names.size());
    for (const std::string& n : list_dir(dest_.path())) unlink(dst(n).c_str());
  }
}

#ifndef _WIN32
// Each batched copy holds a file open: where the process may open only a
// few files, a batch holds fewer copies, and none fails for want of one.
TEST_F(MoverTest, BatchHoldsNoMoreCopiesThanFilesMayBeOpen) {
  Names names;
  for (int i = 0; i < 400; ++i) {
    names.push_back("0000" + std::to_string(1000 + i) + ".SA0");
    write_file(source_ / names.back(), "b");
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const struct rlimit few { 200, 200 };
    _exit(setrlimit(RLIMIT_NOFILE, &few) != 0 ? 2 : move(names, dest_.path()) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(list_dir(dest_.path()).size(), names.size());
  EXPECT_TRUE(list_dir(source_.path()).empty());
}
#endif

#ifndef _WIN32  // small, read-only and others' filesystems, limits, users, links
// The real program for what ends the run: exit code, standard error, disk.
class MoverRunTest : public ::testing::Test {
 protected:
  TempDir work_;
  TempDir source_;
};

// A first bundle larger than the destination's free space is skipped, not
// taken by the first-bundle rule, which passes to the next bundle; the run
// ends well.
TEST_F(MoverRunTest, BundleLargerThanTheFreeSpaceIsSkipped) {
  TmpfsMount small("size=64k");
  if (!small.mounted()) GTEST_SKIP() << "small tmpfs: " << small.error();
  const std::string bytes = pattern_bytes(200 * 1024, 5);
  write_file(source_ / "00FF1234.MO0", bytes);
  write_file(source_ / "00FF1234.TU0", pattern_bytes(5000, 6));

  const auto result = run_quotamov({source_.path(), small.path(), "0"}, work_.path());

  const std::string message =
      "ERROR Copying " + source_.path() + "/00FF1234.MO0 to " + small.path() + "/00FF1234.MO0";
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, message + ": No space left on device\n");
  EXPECT_EQ(log_messages(work_ / transfer::kLogFileName),
            (Names{message, "Moved file " + small.path() + "/00FF1234.TU0"}));
  EXPECT_TRUE(read_file(source_ / "00FF1234.MO0") == bytes);
  EXPECT_EQ(list_dir(source_.path()), Names{"00FF1234.MO0"});
  EXPECT_EQ(list_dir(small.path()), Names{"00FF1234.TU0"});  // no partial bundle, no temporary
}

// The same directory given twice, or one written two ways: the copy must
// not read and write one file.
TEST_F(MoverRunTest, OneDirectoryAsSourceAndDestination) {
  ASSERT_EQ(symlink(source_.path().c_str(), (work_ / "alias").c_str()), 0);
  const std::string bytes = pattern_bytes(20000, 9);
  write_file(source_ / "00FF1234.SA0", bytes);
  for (const std::string& dest :
       {source_.path(), source_.path() + "/",
        source_.path() + "/../" + source_.path().substr(source_.path().rfind('/') + 1),
        work_ / "alias"}) {
    SCOPED_TRACE(dest);
    const auto result = run_quotamov({source_.path(), dest, "0"}, work_.path());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "quotamov: " + source_.path() + " and " + dest + " are the same directory\n");
    EXPECT_TRUE(read_file(source_ / "00FF1234.SA0") == bytes);
    EXPECT_EQ(list_dir(source_.path()), Names{"00FF1234.SA0"});
    EXPECT_FALSE(exists(work_ / transfer::kLogFileName));
  }
}

TEST_F(MoverRunTest, UnwritableLogMovesNothing) {
  TmpfsMount dest("size=1m");
  TmpfsMount log_dir("size=64k");
  if (!dest.mounted() || !log_dir.mounted()) GTEST_SKIP() << "tmpfs: " << dest.error();
  ASSERT_TRUE(log_dir.remount("ro"));
  const std::string bytes = pattern_bytes(10000, 2);
  write_file(source_ / "00FF1234.FR0", bytes);

  const auto result = run_quotamov({source_.path(), dest.path(), "0"}, log_dir.path());

  // Found before anything moves.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "Unable to Open Logfile " + (log_dir / transfer::kLogFileName) +
                            ": Read-only file system\n");
  EXPECT_TRUE(read_file(source_ / "00FF1234.FR0") == bytes);
  EXPECT_EQ(list_dir(dest.path()), Names{});
}

// A run killed in the middle of a copy (here by the file size limit, which
// ends the process with SIGXFSZ on the write that passes it) leaves nothing
// in the destination: the copy had no name yet.
TEST_F(MoverRunTest, RunKilledMidCopyLeavesNothingBehind) {
  TmpfsMount dest("size=1m");
  if (!dest.mounted()) GTEST_SKIP() << "tmpfs: " << dest.error();
  const std::string bytes = pattern_bytes(6 * kChunk, 4);
  write_file(source_ / "00FF1234.TU0", bytes);

  const auto result = run_quotamov({source_.path(), dest.path(), "0"}, work_.path(), {}, [] {
    const rlimit limit{2 * kChunk, 2 * kChunk};
    setrlimit(RLIMIT_FSIZE, &limit);
  });

  EXPECT_EQ(result.exit_code, 128 + SIGXFSZ);
  EXPECT_TRUE(read_file(source_ / "00FF1234.TU0") == bytes);
  EXPECT_EQ(list_dir(dest.path()), Names{});
}

// An unpacking directory that others may write into but not read (a drop
// box) still takes bundles from another filesystem.
TEST_F(MoverRunTest, WriteOnlyDestinationTakesACopy) {
  TmpfsMount dest("size=1m");
  if (!dest.mounted()) GTEST_SKIP() << "tmpfs: " << dest.error();
  using testing_support::kNobody;
  const std::string drop = dest / "drop";
  ASSERT_EQ(mkdir(drop.c_str(), 0733), 0);
  ASSERT_EQ(chmod(drop.c_str(), 0733), 0);
  ASSERT_EQ(chown(source_.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(work_.path().c_str(), kNobody, kNobody), 0);
  const std::string bytes = pattern_bytes(3 * kChunk, 6);
  write_file(source_ / "00FF1234.TH0", bytes);

  const auto result =
      testing_support::run_quotamov_as(kNobody, {source_.path(), drop, "0"}, work_.path());

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(testing_support::exists(source_ / "00FF1234.TH0"));
  EXPECT_TRUE(read_file(drop + "/00FF1234.TH0") == bytes);
  EXPECT_EQ(log_messages(work_ / transfer::kLogFileName),
            Names{"Moved file " + drop + "/00FF1234.TH0"});
}

#endif

}  // namespace
