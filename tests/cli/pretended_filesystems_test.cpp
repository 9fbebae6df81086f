// What the tests on mounted filesystems show, for every user: two
// directories of /tmp, the unpacking one taken for another filesystem
// through the door's pretence hook, and a full disk through the fault hook.
// The mounted variants stay for the runs as root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "platform/fault_hook.h"
#include "test_support.h"
#include "transfer/cli/run.h"
#include "transfer/cli/survey_display.h"
#include "transfer/engine/activity_log.h"

namespace {

using testing_support::list_dir;
using testing_support::log_messages;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

using Names = std::vector<std::string>;

// The unpacking directory `out` is taken for a filesystem of its own, with
// `free_bytes` free where given.
void pretend_apart(const std::string& out, std::optional<std::uint64_t> free_bytes = {}) {
  platform::set_pretence_hook([=](const std::string& path) {
    if (!path.starts_with(out)) return platform::Pretence{};
    return platform::Pretence{true, platform::FlushKind::as_the_system_says, free_bytes};
  });
}

class PretendedFilesystems : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::reset_screen_state(); }
  void TearDown() override { platform::set_pretence_hook({}); }
  TempDir work_, in_, out_;
};

TEST_F(PretendedFilesystems, SurveyShowsBothDrives) {
  pretend_apart(out_.path());
  const transfer::Survey survey = transfer::measure_drives(in_.path() + "/", out_.path() + "/");
  transfer::show_survey(survey);
  EXPECT_FALSE(survey.same_drive);
  EXPECT_TRUE(testing_support::screen_text(1).starts_with("Source drive has "));
  EXPECT_TRUE(testing_support::screen_text(2).starts_with("Destination drive has "));
}

// Each bundle is copied (a new file), never renamed, and its source deleted.
TEST_F(PretendedFilesystems, BundlesAreCopiedAcross) {
  const Names names{"00ff0001.su0", "00ff0002.mo0", "00ff0003.tu0"};
  for (std::size_t i = 0; i < names.size(); ++i)
    write_file(in_ / names[i], pattern_bytes(20000 * i + 5, static_cast<unsigned>(i)));
  std::vector<ino_t> sources;
  for (const std::string& name : names) {
    struct stat info;
    ASSERT_EQ(stat((in_ / name).c_str(), &info), 0);
    sources.push_back(info.st_ino);
  }
  const std::string out = out_.path();

  const int code = testing_support::run_program_in_child({in_.path(), out, "4000000"}, work_.path(),
                                                         [&] { pretend_apart(out); });

  EXPECT_EQ(code, 0);
  EXPECT_EQ(list_dir(out), names);
  EXPECT_TRUE(list_dir(in_.path()).empty());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(read_file(out_ / names[i]) ==
                pattern_bytes(20000 * i + 5, static_cast<unsigned>(i)));
    struct stat info;
    ASSERT_EQ(stat((out_ / names[i]).c_str(), &info), 0);
    EXPECT_NE(info.st_ino, sources[i]) << "renamed, not copied";
  }
  Names expected;
  for (const std::string& name : names) expected.push_back("Moved file " + out + "/" + name);
  EXPECT_EQ(log_messages(work_ / transfer::kLogFileName), expected);
}

// The destination fills up in the middle of a copy: the bundle is skipped
// with the copy's error, logged, the source whole and nothing in the
// destination; the run ends well.
TEST_F(PretendedFilesystems, DiskFullMidCopy) {
  const std::string bytes = pattern_bytes(3 << 20, 5);
  write_file(in_ / "00FF1234.MO0", bytes);
  const std::string out = out_.path();
  const std::string err = work_ / "err";

  const int code = testing_support::run_in_child(
      [&] {
        pretend_apart(out);
        // The second chunk of the copy finds no room.
        platform::set_fault_hook([=, writes = 0](platform::Op op, const std::string& path) mutable {
          return op == platform::Op::write && path.starts_with(out + "/(temporary ") &&
                         ++writes == 2
                     ? ENOSPC
                     : 0;
        });
        const std::string in = in_.path();
        const char* argv[] = {"quotamov", in.c_str(), out.c_str(), "0", nullptr};
        if (!std::freopen(err.c_str(), "w", stderr)) return 125;
        return transfer::run(transfer::parse_command_line(4, argv));
      },
      work_.path());

  const std::string message =
      "ERROR Copying " + in_.path() + "/00FF1234.MO0 to " + out + "/00FF1234.MO0";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_file(err), message + ": No space left on device\n");
  EXPECT_EQ(log_messages(work_ / transfer::kLogFileName), Names{message});
  EXPECT_TRUE(read_file(in_ / "00FF1234.MO0") == bytes);
  EXPECT_TRUE(list_dir(out).empty());
}

// Across filesystems no bundle after the first moves unless the limit fits
// into the destination's free space.
TEST_F(PretendedFilesystems, LimitMustFitIntoTheFreeSpace) {
  const struct {
    const char* limit;
    std::size_t moved;
  } cases[] = {{"1000001", 1}, {"1000000", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    TempDir work, in, out;
    const Names names{"00000001.fr0", "00000002.fr1", "00000003.fr2"};  // 300 bytes
    for (const std::string& name : names) write_file(in / name, std::string(100, 'b'));
    const std::string& dest = out.path();
    const int code = testing_support::run_program_in_child({in.path(), dest, c.limit}, work.path(),
                                                           [&] { pretend_apart(dest, 1000000); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(list_dir(dest).size(), c.moved);  // one weekday: in directory order
    EXPECT_EQ(list_dir(in.path()).size(), names.size() - c.moved);
  }
}

}  // namespace
