// Whole runs checked against a model of a power cut (durability_model.h):
// at every deletion of a source, its copy's bytes and name have been made
// durable, so that a power cut at any moment leaves each bundle whole in at
// least one of the two directories. A crashed process cannot show this: the
// system writes out what a process wrote after the process has gone.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/path.h"
#include "test_support.h"
#include "transfer/cli/run.h"
#include "win32/durability_model.h"

namespace {

using testing_support::list_dir;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

using Names = std::vector<std::string>;

struct DurabilityCase {
  const char* what;
  bool across;  // the unpacking directory on the second drive
  // Bundles whose copy already stands in the destination: a move that a
  // crash cut short, which this run completes.
  Names waiting = {};
  // On one drive, each bundle's rename is refused as if the destination
  // were another volume: the bundle is copied.
  bool rename_refused = false;
};

void PrintTo(const DurabilityCase& c, std::ostream* out) {
  *out << c.what;
}

// Three bundles, so that a batch holds several copies.
const Names kBundles{"00000001.su0", "00000002.mo0", "00000003.tu0"};

class DurabilityTest : public ::testing::TestWithParam<DurabilityCase> {
 protected:
  void SetUp() override {
    testing_support::reset_screen_state();
    if (GetParam().across) {
      second_.emplace("size=16m");
      if (!second_->mounted()) GTEST_SKIP() << second_->error();
    }
    out_ = GetParam().across ? *second_ / "out" : work_ / "out";
    in_ = work_ / "in";
    for (const std::string& dir : {in_, out_, work_ / "cwd"})
      ASSERT_TRUE(std::filesystem::create_directory(dir)) << dir;
  }

  TempDir work_;
  std::optional<testing_support::TmpfsMount> second_;
  std::string in_, out_;
};

TEST_P(DurabilityTest, EveryDeletedSourceHasItsCopyOnDisk) {
  const DurabilityCase& c = GetParam();
  for (std::size_t i = 0; i < kBundles.size(); ++i)
    write_file(platform::join(in_, kBundles[i]),
               pattern_bytes(5000 * (i + 1), static_cast<unsigned>(i)));
  for (const std::string& name : c.waiting)
    write_file(platform::join(out_, name), read_file(platform::join(in_, name)));

  // The first naming of each bundle in the destination is its rename; the
  // naming of its copy comes after.
  Names renamed;
  platform::FaultHook refusals;
  if (c.rename_refused)
    refusals = [&](platform::Op op, const std::string& path) {
      if (op != platform::Op::name || !path.starts_with(platform::join(out_, ""))) return 0;
      for (const std::string& name : renamed)
        if (path.ends_with(name)) return 0;
      renamed.push_back(path);
      return EXDEV;
    };
  int code = -1;
  int deletions = 0;
  std::vector<std::string> losses;
  {
    testing_support::ScopedCurrentDir in_cwd(work_ / "cwd");
    testing_support::DurabilityModel model(in_, out_, refusals);
    const char* argv[] = {"quotamov", in_.c_str(), out_.c_str(), "4000000", nullptr};
    code = transfer::run(transfer::parse_command_line(4, argv));
    deletions = model.deletions_checked();
    losses = model.losses();
  }

  EXPECT_EQ(code, 0);
  const bool copied = c.across || c.rename_refused;
  EXPECT_EQ(deletions, static_cast<int>(copied ? kBundles.size() : c.waiting.size()));
  EXPECT_EQ(losses, Names{});
  EXPECT_EQ(list_dir(out_), kBundles);
  EXPECT_TRUE(list_dir(in_).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DurabilityTest,
    ::testing::Values(
        DurabilityCase{"batch_to_another_drive", true},
        DurabilityCase{"batch_copied_on_one_drive", false, {}, true},
        DurabilityCase{"interrupted_moves_completed", true, {"00000001.su0", "00000003.tu0"}},
        DurabilityCase{"interrupted_move_among_copies", false, {"00000002.mo0"}, true},
        DurabilityCase{"interrupted_move_on_one_drive", false, {"00000002.mo0"}}),
    [](const auto& info) { return std::string(info.param.what); });

// The model itself, on the door's calls made by hand: a copy whose source
// goes before its bytes or its name were flushed is seen, however the rest
// went; the flush of the named copy covers both.
struct FlushSteps {
  const char* what;
  bool copy_flushed;       // before its name, as a batch's flush does
  bool directory_flushed;  // after its name, which flushes the named copy too
  Names losses;
};

TEST(DurabilityModelTest, SeesEveryCopyDeletedBeforeItsFlushes) {
  const FlushSteps cases[] = {
      {"every_flush", true, true, {}},
      {"only_the_flush_after_naming", false, true, {}},
      {"no_flush_after_naming",
       true,
       false,
       {"00000001.su0: the copy's name was not flushed after it was made"}},
      {"no_flush",
       false,
       false,
       {"00000001.su0: the copy's bytes were not flushed after they were written",
        "00000001.su0: the copy's name was not flushed after it was made"}},
  };
  for (const FlushSteps& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir in, out;
    write_file(in / "00000001.su0", "bundle");
    testing_support::DurabilityModel model(in.path(), out.path());
    platform::File source, dest, copy;
    ASSERT_EQ(platform::open_directory(in.path(), &source), 0);
    ASSERT_EQ(platform::open_directory(out.path(), &dest), 0);
    ASSERT_EQ(platform::create_temporary(dest, &copy), 0);
    ASSERT_EQ(platform::write_file(copy, "bundle", 6), 0);
    if (c.copy_flushed) {
      ASSERT_EQ(platform::flush_files({&copy}), 0);
    }
    ASSERT_EQ(platform::name_temporary(copy, dest, "00000001.su0"), 0);
    if (c.directory_flushed) {
      ASSERT_EQ(platform::flush_directory(dest), 0);
    }
    ASSERT_EQ(copy.close(), 0);
    ASSERT_EQ(platform::remove_entry(source, "00000001.su0"), 0);
    EXPECT_EQ(model.deletions_checked(), 1);
    EXPECT_EQ(model.losses(), c.losses);
  }
}

}  // namespace
