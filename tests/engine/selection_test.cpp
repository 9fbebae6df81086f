#include "transfer/engine/selection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "transfer/rules/bundle_filter.h"
#ifndef _WIN32
#include <sys/time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fault_plan.h"
#include "platform/file_io.h"
#include "platform/path.h"
#include "test_support.h"
#include "transfer/engine/activity_log.h"
#include "transfer/engine/executors.h"
#include "transfer/engine/mover.h"
#include "transfer/engine/survey.h"
#include "transfer/rules/bundle_names.h"
#include "transfer/rules/quota.h"
#include "transfer/rules/wildcard.h"

namespace {

using testing_support::exists;
using testing_support::list_dir;
using testing_support::log_messages;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::TmpfsMount;
using testing_support::write_file;

class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::reset_screen_state(); }

  void add_bundle(const std::string& name, std::size_t size) {
    write_file(source_ / name, testing_support::pattern_bytes(size, static_cast<unsigned>(size)));
  }

  // The selection with the real mover, and the flush that ends a run.
  transfer::SelectionResult select(const std::string& dest_dir, std::uint32_t limit) {
    platform::File source, dest;
    EXPECT_EQ(platform::open_directory(source_.path() + "/", &source), 0);
    EXPECT_EQ(platform::open_directory(dest_dir + "/", &dest), 0);
    transfer::ActivityLog log;
    transfer::Mover mover(source, dest, survey_.same_drive, log);
    transfer::MoverExecutor executor(mover);
    transfer::SelectionResult result = transfer::select_bundles(source, limit, survey_, executor);
    transfer::Outcome finished = mover.finish_moves();
    if (!result.failure) result.failure = std::move(finished);
    return result;
  }

  std::vector<std::string> logged() { return log_messages(work_ / transfer::kLogFileName); }

  transfer::Survey survey_;
  TempDir work_;
  testing_support::ScopedCurrentDir in_work_{work_.path()};
  TempDir source_;
  TempDir dest_;
};

struct QuotaCase {
  const char* what;
  std::vector<std::size_t> sizes;  // bundles, in the order the masks find them
  std::uint32_t limit;
  int moved;  // the first `moved` bundles go, the rest stay
  std::uint64_t total;
};

void PrintTo(const QuotaCase& c, std::ostream* out) {
  *out << c.what;
}

class SameDriveQuota : public SelectionTest, public ::testing::WithParamInterface<QuotaCase> {};

TEST_P(SameDriveQuota, MovesWhileTheRunningTotalFits) {
  const QuotaCase& c = GetParam();
  survey_.same_drive = true;
  survey_.dest_free = 0;  // on one filesystem the free space plays no part
  // One bundle per weekday, so that the order of the masks is the order here.
  const char* extensions[] = {"SU0", "MO0", "TU0", "WE0", "TH0", "FR0", "SA0"};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < c.sizes.size(); ++i) {
    names.push_back("0000000" + std::to_string(i) + "." + extensions[i]);
    add_bundle(names.back(), c.sizes[i]);
  }

  const transfer::SelectionResult result = select(dest_.path(), c.limit);

  EXPECT_FALSE(result.failure);
  EXPECT_EQ(result.moved_count, c.moved);
  EXPECT_EQ(result.running_total, c.total);
  std::vector<std::string> moved(names.begin(), names.begin() + c.moved);
  std::vector<std::string> stayed(names.begin() + c.moved, names.end());
  EXPECT_EQ(list_dir(dest_.path()), moved);
  EXPECT_EQ(list_dir(source_.path()), stayed);
  std::vector<std::string> expected_log;
  for (const auto& name : moved) expected_log.push_back("Moved file " + dest_.path() + "/" + name);
  EXPECT_EQ(logged(), expected_log);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameDriveQuota,
    ::testing::Values(QuotaCase{"limit 700, 300 x 3", {300, 300, 300}, 700, 2, 900},
                      QuotaCase{"limit equal to the total", {300, 300, 300}, 900, 3, 900},
                      QuotaCase{"first bundle over the limit", {5000, 100, 100}, 1000, 1, 5200},
                      QuotaCase{"limit 0", {100, 200, 300}, 0, 1, 600},
                      // Once past the limit, a small later bundle does not slip in.
                      QuotaCase{"no slipping in", {300, 500, 100}, 700, 1, 900}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// What the selection decides, as told to its events.
struct Decided : transfer::Events {
  void moved(const std::string& name, std::uint64_t size, std::string_view) override {
    lines.push_back("move " + name + " " + std::to_string(size));
  }
  void kept(const std::string& name, std::uint64_t size, transfer::Verdict why) override {
    lines.push_back("keep " + name + " " + std::to_string(size) +
                    (why == transfer::Verdict::settle ? " settle" : " other"));
  }
  std::vector<std::string> lines;
};

// A bundle left to settle is not counted: the next one still fits. The
// selection's clock is a second past the change of the first two.
TEST_F(SelectionTest, SettlingBundleLeavesTheQuotaToTheOthers) {
  survey_.same_drive = true;
  platform::File source, dest;
  ASSERT_EQ(platform::open_directory(source_.path() + "/", &source), 0);
  ASSERT_EQ(platform::open_directory(dest_.path() + "/", &dest), 0);
  const auto changed = [&](const std::string& name) {
    platform::Status status;
    EXPECT_EQ(platform::entry_status(source, name, &status), 0);
    return status.changed_ns;
  };
  write_file(source_ / "00000001.su0", "1");
  write_file(source_ / "00000003.tu0", "123");
  const std::int64_t settled = std::max(changed("00000001.su0"), changed("00000003.tu0"));
  // Written once the filesystem's clock has moved on, however coarse it is.
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    write_file(source_ / "00000002.mo0", "123456");
  } while (changed("00000002.mo0") <= settled);

  transfer::SelectionRules rules;
  rules.settle_seconds = 1;
  rules.now_ns = settled + 1'000'000'000;
  Decided decided;
  transfer::DryRunExecutor executor(source, dest, decided);
  const transfer::SelectionResult result =
      transfer::select_bundles(source, 4, survey_, executor, decided, rules);

  EXPECT_FALSE(result.failure);
  EXPECT_EQ(decided.lines,
            (std::vector<std::string>{"move 00000001.su0 1", "keep 00000002.mo0 6 settle",
                                      "move 00000003.tu0 3"}));
}

TEST_F(SelectionTest, SundayComesBeforeSaturdayWhateverTheDates) {
  survey_.same_drive = true;
  add_bundle("00000001.SA1", 10);
  add_bundle("00000002.SU1", 10);
  add_bundle("00000003.mo0", 10);
  // The Saturday bundle is the oldest; order is by mask alone.
#ifndef _WIN32
  const timeval old_times[2] = {{100000, 0}, {100000, 0}};
  ASSERT_EQ(utimes((source_ / "00000001.SA1").c_str(), old_times), 0);
#endif

  const transfer::SelectionResult result = select(dest_.path(), 1000);

  EXPECT_EQ(result.moved_count, 3);
  const std::string d = dest_.path() + "/";
  EXPECT_EQ(logged(), (std::vector<std::string>{"Moved file " + d + "00000002.SU1",
                                                "Moved file " + d + "00000003.mo0",
                                                "Moved file " + d + "00000001.SA1"}));
}

// The renames and log lines of a run reach the disk once, after the last
// mask; a flush that fails then is reported though the bundles have moved.
TEST_F(SelectionTest, FlushesTheRunAtItsEnd) {
  survey_.same_drive = true;
  add_bundle("00000001.SU0", 10);
  add_bundle("00000002.MO0", 10);
  transfer::SelectionResult result;
  {
    testing_support::FaultPlan plan({{platform::Op::flush, transfer::kLogFileName, EIO}});
    result = select(dest_.path(), 1000);
  }

  EXPECT_EQ(result.moved_count, 2);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->message,
            "Unable to add to logfile " + platform::join(work_.path(), transfer::kLogFileName));
  EXPECT_EQ(result.failure->error, EIO);
  EXPECT_EQ(list_dir(dest_.path()), (std::vector<std::string>{"00000001.SU0", "00000002.MO0"}));
  EXPECT_EQ(logged().size(), 2u);
}

// A copy that a crash left waiting is mail the unpacker may take at any
// moment: its move is completed before the quota, whatever the limit, and
// its size counts once. Here the limit would otherwise leave it for the next
// run and take the Sunday bundle as the run's first.
TEST_F(SelectionTest, CutShortMovesAreCompletedBeforeTheQuota) {
  for (bool same_drive : {true, false}) {
    SCOPED_TRACE(same_drive ? "same filesystem" : "copy");
    survey_.same_drive = same_drive;
    add_bundle("0000aaaa.su0", 5000);
    add_bundle("0000abcd.mo0", 300);
    add_bundle("0000abce.tu0", 300);
    write_file(dest_ / "0000abcd.mo0", read_file(source_ / "0000abcd.mo0"));

    const transfer::SelectionResult result = select(dest_.path(), 1000);

    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.moved_count, 1);
    EXPECT_EQ(result.running_total, 5600u);
    EXPECT_EQ(list_dir(dest_.path()), std::vector<std::string>{"0000abcd.mo0"});
    EXPECT_EQ(list_dir(source_.path()), (std::vector<std::string>{"0000aaaa.su0", "0000abce.tu0"}));
    EXPECT_EQ(logged(), std::vector<std::string>{"Moved file " + dest_.path() + "/0000abcd.mo0"});
    for (const std::string& name : list_dir(source_.path())) unlink((source_ / name).c_str());
    unlink((dest_ / "0000abcd.mo0").c_str());
    unlink((work_ / transfer::kLogFileName).c_str());
  }
}

// A bundle whose every name is taken in the destination by other files is
// skipped: it and the waiting file stay as they are, its size does not
// count, and the first-bundle rule passes to the next bundle, which moves.
TEST_F(SelectionTest, SkippedBundleLeavesTheQuotaAndTheFirstBundleRuleToTheNext) {
  for (bool same_drive : {true, false}) {
    SCOPED_TRACE(same_drive ? "same filesystem" : "copy");
    survey_.same_drive = same_drive;
    add_bundle("0000abcd.mo0", 300);
    add_bundle("0000abcd.tu0", 200);
    for (const std::string& name : transfer::delivery_names("0000abcd.mo0"))
      write_file(dest_ / name, "old");

    const transfer::SelectionResult result = select(dest_.path(), 0);

    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.moved_count, 1);
    EXPECT_EQ(result.running_total, 200u);
    ASSERT_EQ(result.skips.size(), 1u);
    EXPECT_EQ(result.skips[0].name, "0000abcd.mo0");
    EXPECT_EQ(result.skips[0].reason, transfer::SkipReason::no_free_name);
    EXPECT_EQ(result.skipped_bytes(), 300u);
    EXPECT_EQ(read_file(dest_ / "0000abcd.mo0"), "old");
    EXPECT_EQ(list_dir(source_.path()), std::vector<std::string>{"0000abcd.mo0"});
    const std::string s = source_.path() + "/", d = dest_.path() + "/";
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "ERROR Copying " + s + "0000abcd.mo0 to " + d + "0000abcd.mo0",
                            "Moved file " + d + "0000abcd.tu0"}));
    for (const std::string& name : list_dir(dest_.path())) unlink((dest_ / name).c_str());
    for (const std::string& name : list_dir(source_.path())) unlink((source_ / name).c_str());
    unlink((work_ / transfer::kLogFileName).c_str());
  }
}

#ifndef _WIN32  // a source open for its copy there can be neither rewritten nor replaced
// A batched copy skipped at its commit (its source changed before naming)
// keeps the other copies of the batch, and frees its share of the limit for
// the bundle the quota would otherwise have left.
TEST_F(SelectionTest, SkipAtTheCommitKeepsTheBatchAndFreesItsShare) {
  survey_.dest_free = 1 << 20;  // copies, and room for the limit
  add_bundle("0000000a.su0", 100);
  add_bundle("0000000b.mo0", 100);
  add_bundle("0000000c.tu0", 100);
  bool changed = false;
  platform::set_fault_hook([&](platform::Op op, const std::string&) {
    if (op == platform::Op::writeback && !changed) {
      changed = true;
      write_file(source_ / "0000000a.su0", "rewritten meanwhile");
    }
    return 0;
  });
  const transfer::SelectionResult result = select(dest_.path(), 250);
  platform::set_fault_hook({});

  ASSERT_TRUE(changed);
  EXPECT_FALSE(result.failure);
  EXPECT_EQ(result.moved_count, 2);
  EXPECT_EQ(result.running_total, 200u);
  ASSERT_EQ(result.skips.size(), 1u);
  EXPECT_EQ(result.skips[0].reason, transfer::SkipReason::changed);
  EXPECT_EQ(list_dir(source_.path()), std::vector<std::string>{"0000000a.su0"});
  EXPECT_EQ(list_dir(dest_.path()), (std::vector<std::string>{"0000000b.mo0", "0000000c.tu0"}));
  const std::string s = source_.path() + "/", d = dest_.path() + "/";
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          "ERROR Copying " + s + "0000000a.su0 to " + d + "0000000a.su0",
                          "Moved file " + d + "0000000b.mo0", "Moved file " + d + "0000000c.tu0"}));
}
#endif

#ifndef _WIN32  // FIFOs, symbolic links and POSIX renames of the entries
// What another user swaps in under a bundle's name between its look and its
// rename is renamed back: it is no bundle, is not logged, and its size does
// not count.
TEST_F(SelectionTest, WhatIsSwappedInBeforeTheRenameGoesBack) {
  survey_.same_drive = true;
  const std::string name = "00000001.SU0", path = source_ / name;
  const std::function<void()> swaps[] = {
      [&] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
      [&] { ASSERT_EQ(symlink("/etc/shadow", path.c_str()), 0); },
      [&] { write_file(path, "another file"); },
  };
  for (const auto& swap_in : swaps) {
    add_bundle(name, 100);
    add_bundle("00000002.MO0", 10);
    bool swapped = false;
    platform::set_fault_hook([&](platform::Op op, const std::string& p) {
      if (op == platform::Op::name && p == dest_.path() + "/" + name && !swapped) {
        swapped = true;
        EXPECT_EQ(rename(path.c_str(), (work_ / "aside").c_str()), 0);
        swap_in();
      }
      return 0;
    });
    const transfer::SelectionResult result = select(dest_.path(), 1000);
    platform::set_fault_hook({});

    ASSERT_TRUE(swapped);
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.moved_count, 1);
    EXPECT_EQ(result.running_total, 10u);
    EXPECT_EQ(list_dir(source_.path()), std::vector<std::string>{name});
    EXPECT_EQ(list_dir(dest_.path()), std::vector<std::string>{"00000002.MO0"});
    EXPECT_EQ(logged(), std::vector<std::string>{"Moved file " + dest_.path() + "/00000002.MO0"});
    for (const std::string& p :
         {path, work_ / "aside", dest_ / "00000002.MO0", work_ / transfer::kLogFileName})
      unlink(p.c_str());
  }
}

// A bundle turned into a directory between the listing and its look is no
// bundle, and the run goes on.
TEST_F(SelectionTest, EntryTurnedIntoADirectoryIsNoBundle) {
  survey_.same_drive = true;
  add_bundle("00000001.SU0", 100);
  add_bundle("00000002.MO0", 10);
  bool turned = false;
  platform::set_fault_hook([&](platform::Op op, const std::string& p) {
    if (op == platform::Op::status && p == source_ / "00000001.SU0" && !turned) {
      turned = true;
      EXPECT_EQ(unlink(p.c_str()), 0);
      EXPECT_EQ(mkdir(p.c_str(), 0755), 0);
    }
    return 0;
  });
  const transfer::SelectionResult result = select(dest_.path(), 1000);
  platform::set_fault_hook({});

  ASSERT_TRUE(turned);
  EXPECT_FALSE(result.failure);
  EXPECT_EQ(result.moved_count, 1);
  EXPECT_EQ(result.running_total, 10u);
  EXPECT_EQ(list_dir(dest_.path()), std::vector<std::string>{"00000002.MO0"});
}
#endif

TEST_F(SelectionTest, NoBundleMeansNothingMovedAndNoLog) {
  survey_.same_drive = true;
  write_file(source_ / "README.TXT", "text");
  write_file(source_ / ".hidden.su0", "hidden");
  write_file(source_ / "ABC.S1", "no weekday");
  write_file(source_ / "ABC.MOND", "too long an extension");
#ifdef _WIN32
  ASSERT_EQ(mkdir((source_ / "dir.th0").c_str()), 0);
#else
  ASSERT_EQ(mkdir((source_ / "dir.th0").c_str(), 0755), 0);
#endif

  const transfer::SelectionResult result = select(dest_.path(), 1000000);

  EXPECT_FALSE(result.failure);
  EXPECT_EQ(result.moved_count, 0);
  EXPECT_EQ(result.running_total, 0u);
  EXPECT_TRUE(list_dir(dest_.path()).empty());
  EXPECT_FALSE(exists(work_ / transfer::kLogFileName));
}

#ifndef _WIN32
// Across filesystems the limit itself must fit into the destination's free
// space; the destination is a real tmpfs and its free space the survey's.
class AcrossFilesystems : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    if (!tmpfs_->mounted()) GTEST_SKIP() << "destination tmpfs: " << tmpfs_->error();
    for (int i = 0; i < 3; ++i)
      add_bundle("0000000" + std::to_string(i) + ".FR" + char('0' + i), 100);
    survey_ = transfer::measure_drives(source_.path() + "/", tmpfs_->path() + "/");
    ASSERT_FALSE(survey_.same_drive);
    ASSERT_EQ(survey_.dest_free, 256u * 1024);
  }

  std::unique_ptr<TmpfsMount> tmpfs_ = std::make_unique<TmpfsMount>("size=256k");
};

TEST_F(AcrossFilesystems, LimitAboveTheFreeSpaceMovesOnlyTheFirstBundle) {
  const auto limit = static_cast<std::uint32_t>(survey_.dest_free + 1);
  const transfer::SelectionResult result = select(tmpfs_->path(), limit);
  EXPECT_FALSE(result.failure);
  EXPECT_EQ(result.moved_count, 1);
  EXPECT_EQ(result.running_total, 300u);
  EXPECT_EQ(list_dir(tmpfs_->path()).size(), 1u);
  EXPECT_EQ(list_dir(source_.path()).size(), 2u);
}

// Each copy takes whole blocks: bundles whose sizes fit the limit and the
// survey's free space may still not fit the disk. Those that do not are
// skipped before their copy; the others move.
TEST_F(AcrossFilesystems, BundlesThatDoNotFitTheDiskAreSkipped) {
  for (int i = 3; i < 80; ++i)
    add_bundle("000000" + std::to_string(10 + i) + ".SA0", 100);  // 80 blocks of 4 KiB
  const transfer::SelectionResult result = select(tmpfs_->path(), 100000);
  EXPECT_FALSE(result.failure);
  EXPECT_GT(result.moved_count, 0);
  EXPECT_FALSE(result.skips.empty());
  EXPECT_EQ(static_cast<std::size_t>(result.moved_count) + result.skips.size(), 80u);
  for (const transfer::Skip& skip : result.skips)
    EXPECT_EQ(skip.reason, transfer::SkipReason::no_space) << skip.name;
  EXPECT_EQ(result.running_total, 100u * static_cast<std::uint64_t>(result.moved_count));
  EXPECT_EQ(list_dir(tmpfs_->path()).size(), static_cast<std::size_t>(result.moved_count));
  EXPECT_EQ(list_dir(source_.path()).size(), result.skips.size());
}

TEST_F(AcrossFilesystems, LimitEqualToTheFreeSpacePasses) {
  const auto limit = static_cast<std::uint32_t>(survey_.dest_free);
  const transfer::SelectionResult result = select(tmpfs_->path(), limit);
  EXPECT_FALSE(result.failure);
  EXPECT_EQ(result.moved_count, 3);
  EXPECT_EQ(list_dir(tmpfs_->path()),
            (std::vector<std::string>{"00000000.FR0", "00000001.FR1", "00000002.FR2"}));
  EXPECT_TRUE(list_dir(source_.path()).empty());
  EXPECT_EQ(logged().size(), 3u);
}

#endif

}  // namespace
