#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <string>

#include "test_support.h"
#include "transfer/cli/survey_display.h"

namespace {

using testing_support::TempDir;
using testing_support::TmpfsMount;

// A screen row of the console model without its trailing blanks.
std::string row(int number) {
  std::string text = testing_support::screen_text(number);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

struct Space {
  std::uint64_t free;
  std::uint64_t total;
};

Space statvfs_of(const std::string& path) {
  struct statvfs fs {};
  statvfs(path.c_str(), &fs);
  return {std::uint64_t{fs.f_bavail} * fs.f_frsize, std::uint64_t{fs.f_blocks} * fs.f_frsize};
}

class SurveyTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::reset_screen_state(); }
};

TEST_F(SurveyTest, SameFilesystemIsOneWorkDrive) {
  // A tmpfs of its own holds its free space still while the test looks.
  TmpfsMount disk("size=8g");
  if (!disk.mounted()) GTEST_SKIP() << "tmpfs: " << disk.error();
  ASSERT_EQ(mkdir((disk / "in").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((disk / "unpack").c_str(), 0755), 0);

  const transfer::Survey survey = transfer::measure_drives(disk / "in/", disk / "unpack/");
  transfer::show_survey(survey);

  const Space space = statvfs_of(disk.path());
  EXPECT_EQ(space.free, std::uint64_t{8} << 30);  // past 32 bits, shown as it is
  EXPECT_EQ(row(1), "Source and Destination Drives are same:  Taking into account for moving");
  EXPECT_EQ(row(2), "Work drive has " + std::to_string(space.free) + " of " +
                        std::to_string(space.total) + " bytes free");
  EXPECT_EQ(row(3), "");
  EXPECT_TRUE(survey.same_drive);
  EXPECT_EQ(survey.source_free, space.free);
  EXPECT_EQ(survey.dest_free, space.free);
}

TEST_F(SurveyTest, DifferentFilesystemsShowBothDrives) {
  TmpfsMount source("size=256k");
  TmpfsMount dest("size=6g");
  if (!source.mounted() || !dest.mounted()) GTEST_SKIP() << "tmpfs: " << source.error();

  const transfer::Survey survey = transfer::measure_drives(source.path() + "/", dest.path() + "/");
  transfer::show_survey(survey);

  const Space in = statvfs_of(source.path());
  const Space out = statvfs_of(dest.path());
  EXPECT_EQ(out.total, std::uint64_t{6} << 30);
  EXPECT_EQ(row(1), "Source drive has " + std::to_string(in.free) + " of " +
                        std::to_string(in.total) + " bytes free");
  EXPECT_EQ(row(2), "Destination drive has " + std::to_string(out.free) + " of " +
                        std::to_string(out.total) + " bytes free");
  EXPECT_FALSE(survey.same_drive);
  EXPECT_EQ(survey.source_free, in.free);
  EXPECT_EQ(survey.dest_free, out.free);
}

// Two directories of the work disk: the same drive, whatever the free space
// does meanwhile.
TEST_F(SurveyTest, TwoDirectoriesOfOneDiskAreTheSameDrive) {
  TempDir a, b;
  const transfer::Survey survey = transfer::measure_drives(a.path() + "/", b.path() + "/");
  transfer::show_survey(survey);
  EXPECT_TRUE(survey.same_drive);
  EXPECT_EQ(row(1), "Source and Destination Drives are same:  Taking into account for moving");
  EXPECT_EQ(row(2).rfind("Work drive has ", 0), 0u) << row(2);
}

// A directory whose space cannot be queried counts as a drive of its own
// with no room, so that only the first bundle moves.
TEST_F(SurveyTest, FailedQueryCountsAsNoFreeSpace) {
  TempDir a;
  const transfer::Survey survey = transfer::measure_drives(a.path() + "/", a / "missing/");
  transfer::show_survey(survey);
  EXPECT_FALSE(survey.same_drive);
  EXPECT_EQ(survey.dest_free, 0u);
  EXPECT_EQ(row(2), "Destination drive has 0 of 0 bytes free");
}

}  // namespace
