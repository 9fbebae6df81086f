// The record of what a run is about to deliver, and the lines the next run
// adds from it.
#include "transfer/engine/delivery_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "platform/file_io.h"
#include "platform/path.h"
#include "test_support.h"
#include "transfer/engine/activity_log.h"
#include "transfer/engine/executors.h"
#include "transfer/engine/intent_record.h"
#include "transfer/engine/mover.h"
#include "transfer/engine/selection.h"
#include "transfer/engine/survey.h"

namespace {

using testing_support::list_dir;
using testing_support::log_messages;
using testing_support::TempDir;
using testing_support::write_file;
using transfer::Intent;
using transfer::IntentGroup;

// Names and paths hold any byte; a group cut short anywhere in its one
// write reads as none.
TEST(IntentRecordText, ReadsBackWholeAndNothingOfAPart) {
  IntentGroup group;
  group.log_path = "/var/log/ftn/QUOTA MOV.LOG";
  group.log_length = 123456789;
  group.dest_dir = "/srv/un:pack\n/";
  group.intents = {{"00000001.mo0", 42, 7}, {"a b:c\n.tu0", 1, 0}, {"", 0, 18446744073709551615u}};
  const std::string text = transfer::intent_text(group);
  const std::optional<IntentGroup> back = transfer::parse_intent(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->log_path, group.log_path);
  EXPECT_EQ(back->log_length, group.log_length);
  EXPECT_EQ(back->dest_dir, group.dest_dir);
  ASSERT_EQ(back->intents.size(), group.intents.size());
  for (std::size_t i = 0; i < group.intents.size(); ++i) {
    EXPECT_EQ(back->intents[i].name, group.intents[i].name);
    EXPECT_EQ(back->intents[i].inode, group.intents[i].inode);
    EXPECT_EQ(back->intents[i].size, group.intents[i].size);
  }
  for (std::size_t cut = 0; cut < text.size(); ++cut)
    EXPECT_FALSE(transfer::parse_intent(text.substr(0, cut))) << cut;
}

class DeliveryLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::reset_screen_state();
    ASSERT_EQ(platform::open_directory(source_.path() + "/", &source_dir_), 0);
    ASSERT_EQ(platform::open_directory(dest_.path() + "/", &dest_dir_), 0);
  }

  std::string log_path() const { return platform::join(work_.path(), transfer::kLogFileName); }
  std::string moved(const std::string& name) const {
    return "Moved file " + dest_dir_.path() + name;
  }
  std::uint64_t inode_of(const platform::File& dir, const std::string& name) {
    platform::Status status;
    EXPECT_EQ(platform::entry_status(dir, name, &status), 0);
    return status.inode;
  }
  // The record a run cut short after the lines it names left behind.
  void leave_record(const std::vector<Intent>& intents, std::uint64_t log_length) {
    IntentGroup group{log_path(), log_length, dest_dir_.path(), intents};
    write_file(source_ / transfer::kIntentRecordName, transfer::intent_text(group));
  }
  // One run's start: the lines it adds.
  transfer::Outcome complete_left() {
    transfer::ActivityLog log;
    transfer::Mover mover(source_dir_, dest_dir_, true, log);
    transfer::Outcome added = mover.complete_log();
    transfer::Outcome finished = mover.finish_moves();
    return added ? added : finished;
  }

  TempDir work_;
  testing_support::ScopedCurrentDir in_work_{work_.path()};
  TempDir source_, dest_;
  platform::File source_dir_, dest_dir_;
};

// What the next run finds of each bundle the record names, and whether it
// adds a line for it.
TEST_F(DeliveryLogTest, NextRunAddsOnlyTheMissingLines) {
  write_file(log_path(), "12-26-26 04:00 Moved file /elsewhere/00000009.mo0\r\n");
  const std::uint64_t before = std::filesystem::file_size(log_path());
  // Renamed, not logged: gets its line, under the name it was given.
  write_file(dest_ / "00000001.SU1", "renamed");
  write_file(dest_ / "00000001.SU0", "another bundle under its own name");
  // Renamed and logged: nothing.
  write_file(dest_ / "00000002.MO0", "logged");
  write_file(log_path(), testing_support::read_file(log_path()) + "12-26-26 04:01 " +
                             moved("00000002.MO0") + "\r\n");
  // Still in the source (a turn that never came): nothing.
  write_file(source_ / "00000003.TU0", "kept");
  write_file(dest_ / "00000003.TU0", "kept");
  // Gone from the source, but what stands there is another file: nothing.
  write_file(dest_ / "00000004.WE0", "not the one renamed");
  leave_record({{"00000001.SU0", inode_of(dest_dir_, "00000001.SU1"), 7},
                {"00000002.MO0", inode_of(dest_dir_, "00000002.MO0"), 6},
                {"00000003.TU0", inode_of(dest_dir_, "00000003.TU0"), 4},
                {"00000004.WE0", inode_of(dest_dir_, "00000004.WE0") + 1, 19}},
               before);

  ASSERT_FALSE(complete_left());
  const std::vector<std::string> lines = log_messages(log_path());
  EXPECT_EQ(lines, (std::vector<std::string>{"Moved file /elsewhere/00000009.mo0",
                                             moved("00000002.MO0"), moved("00000001.SU1")}));
  // Emptied and gone: the next run adds nothing more.
  EXPECT_EQ(list_dir(source_.path()), std::vector<std::string>{"00000003.TU0"});
  ASSERT_FALSE(complete_left());
  EXPECT_EQ(log_messages(log_path()), lines);
}

// The lines of a group of renames go in one write; where it fails, no
// rename stays without its line: every bundle of the group is back.
TEST_F(DeliveryLogTest, GroupWhoseLinesCannotBeWrittenGoesBack) {
  const std::vector<std::string> names = {"00000001.su0", "00000002.mo0", "00000003.tu0"};
  for (const std::string& name : names) write_file(source_ / name, name);
  transfer::Survey survey;
  survey.same_drive = true;
  transfer::SelectionResult result;
  {
    testing_support::FaultPlan plan({{platform::Op::write, transfer::kLogFileName, ENOSPC}});
    transfer::ActivityLog log;
    transfer::Mover mover(source_dir_, dest_dir_, true, log);
    transfer::MoverExecutor executor(mover);
    result = transfer::select_bundles(source_dir_, 1000, survey, executor);
    (void)mover.finish_moves();
  }
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->error, ENOSPC);
  EXPECT_EQ(list_dir(source_.path()), names);
  EXPECT_TRUE(list_dir(dest_.path()).empty());
}

}  // namespace
