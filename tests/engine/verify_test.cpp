// --verify in the mover: the archive checked is the file moved, on the
// rename path and on the copy path, and a damaged bundle is told once
// until it changes.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "../rules/archive_builders.h"
#include "platform/fault_hook.h"
#include "platform/file_io.h"
#include "test_support.h"
#include "transfer/engine/activity_log.h"
#include "transfer/engine/damage_record.h"
#include "transfer/engine/mover.h"

namespace {

using testing_support::exists;
using testing_support::list_dir;
using testing_support::log_messages;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using Names = std::vector<std::string>;

std::string text_of(const archive_test::Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

const std::string kWhole =
    text_of(archive_test::stored_zip({{"0000FFFE.PKT", std::string(3000, 'w')}}));
// The same bundle cut short in transfer: its central directory is missing.
const std::string kCut = kWhole.substr(0, 1000);

class VerifyTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    testing_support::reset_screen_state();
    platform::set_pretence_hook([this](const std::string& path) {
      platform::Pretence pretence;
      pretence.separate_filesystem = !GetParam() && path.starts_with(dest_.path());
      return pretence;
    });
  }
  void TearDown() override {
    platform::set_pretence_hook({});
    platform::set_fault_hook({});
  }

  // One run's moves of `names` with --verify; the skips in skips_.
  void move(const Names& names) {
    platform::File source, dest;
    ASSERT_EQ(platform::open_directory(source_.path() + "/", &source), 0);
    ASSERT_EQ(platform::open_directory(dest_.path() + "/", &dest), 0);
    transfer::ActivityLog log;
    transfer::Mover mover(source, dest, GetParam(), log);
    mover.verify_with(record_);
    skips_.clear();
    for (const std::string& name : names) {
      transfer::BundleOutcome moved = mover.move_bundle(name);
      for (transfer::Skip& skip : mover.take_skips()) skips_.push_back(std::move(skip));
      ASSERT_NE(moved.fate, transfer::Fate::failed) << moved.failure.message;
      if (moved.fate == transfer::Fate::skipped) skips_.push_back(std::move(moved.skip));
    }
    ASSERT_FALSE(mover.finish_moves());
    for (transfer::Skip& skip : mover.take_skips()) skips_.push_back(std::move(skip));
  }
  std::string src(const std::string& name) { return source_.path() + "/" + name; }
  std::vector<std::string> logged() { return log_messages(work_ / transfer::kLogFileName); }

  transfer::DamageRecord record_;
  std::vector<transfer::Skip> skips_;
  TempDir work_;
  testing_support::ScopedCurrentDir in_work_{work_.path()};
  TempDir source_;
  TempDir dest_;
};

// A damaged bundle stays and does not hold up the next; it is logged the
// first time, not again while it is unchanged, and again once it changed;
// whole at last, it moves.
TEST_P(VerifyTest, ADamagedBundleIsToldOnceUntilItChanges) {
  write_file(source_ / "0000AAAA.MO0", kCut);
  write_file(source_ / "0000BBBB.TU0", kWhole);
  const std::string damaged = "ERROR Damaged " + src("0000AAAA.MO0") + ": ";

  move({"0000AAAA.MO0", "0000BBBB.TU0"});
  EXPECT_EQ(list_dir(dest_.path()), Names{"0000BBBB.TU0"});
  ASSERT_EQ(skips_.size(), 1u);
  EXPECT_EQ(skips_[0].reason, transfer::SkipReason::damaged);
  EXPECT_TRUE(skips_[0].told);
  ASSERT_EQ(logged().size(), 2u);
  EXPECT_TRUE(logged()[0].starts_with(damaged)) << logged()[0];

  move({"0000AAAA.MO0"});  // unchanged: counted, not told
  ASSERT_EQ(skips_.size(), 1u);
  EXPECT_FALSE(skips_[0].told);
  EXPECT_EQ(logged().size(), 2u);

  write_file(source_ / "0000AAAA.MO0", kCut + "more");  // grew, still cut short
  move({"0000AAAA.MO0"});
  ASSERT_EQ(skips_.size(), 1u);
  EXPECT_TRUE(skips_[0].told);
  EXPECT_EQ(logged().size(), 3u);

  write_file(source_ / "0000AAAA.MO0", kWhole);  // its transfer completed
  move({"0000AAAA.MO0"});
  EXPECT_TRUE(skips_.empty());
  EXPECT_EQ(list_dir(dest_.path()), (Names{"0000AAAA.MO0", "0000BBBB.TU0"}));
  EXPECT_EQ(read_file(dest_ / "0000AAAA.MO0"), kWhole);
}

// A damaged file put under the bundle's name after its check, before it is
// renamed or copied: what reaches the destination is never the file that
// was not checked.
TEST_P(VerifyTest, ASwapBetweenTheCheckAndTheMoveCannotPass) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses to put another file under the name of one that is open";
#endif
  write_file(source_ / "0000AAAA.MO0", kWhole);
  write_file(work_ / "cut", kCut);
  const std::string bundle = src("0000AAAA.MO0");
  bool swapped = false;
  platform::set_fault_hook([&](platform::Op op, const std::string& path) {
    // The first read of the bundle is its check.
    if (op == platform::Op::read && path == bundle && !swapped) {
      swapped = true;
      std::filesystem::rename(work_ / "cut", bundle);
    }
    return 0;
  });
  move({"0000AAAA.MO0"});
  platform::set_fault_hook({});
  ASSERT_TRUE(swapped);
  for (const std::string& name : list_dir(dest_.path()))
    EXPECT_NE(read_file(dest_ / name), kCut) << name << " is the file never checked";
  EXPECT_EQ(read_file(source_ / "0000AAAA.MO0"), kCut);
}

// A read error is the source's fault, not damage: skipped as unreadable.
TEST_P(VerifyTest, AReadErrorIsNoDamage) {
  write_file(source_ / "0000AAAA.MO0", kWhole);
  const std::string bundle = src("0000AAAA.MO0");
  platform::set_fault_hook([&](platform::Op op, const std::string& path) {
    return op == platform::Op::read && path == bundle ? EIO : 0;
  });
  move({"0000AAAA.MO0"});
  platform::set_fault_hook({});
  ASSERT_EQ(skips_.size(), 1u);
  EXPECT_EQ(skips_[0].reason, transfer::SkipReason::unreadable);
  EXPECT_TRUE(exists(bundle));
  for (const std::string& line : logged()) EXPECT_EQ(line.find("Damaged"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Paths, VerifyTest, ::testing::Bool(),
                         [](const auto& path) { return path.param ? "Rename" : "Copy"; });

// The record read back as written; a line that is none of its own is
// passed over.
TEST(DamageRecord, ReadBackAsWritten) {
  transfer::DamageRecord record =
      transfer::DamageRecord::parse("12 345 0000AAAA.MO0\nnonsense\n7 -1 name with blanks\n");
  platform::Status status;
  status.size = 12;
  status.modified_ns = 345;
  EXPECT_FALSE(record.first_time("0000AAAA.MO0", status));
  status.size = 7;
  status.modified_ns = -1;
  EXPECT_FALSE(record.first_time("name with blanks", status));
  EXPECT_TRUE(record.first_time("0000AAAA.MO0", status));
  EXPECT_EQ(record.text(), "7 -1 0000AAAA.MO0\n7 -1 name with blanks\n");
}

}  // namespace
