// Whole runs checked against a model of a power cut (durability_model.h):
// at every deletion of a source, its copy's bytes and name have reached the
// disk, so that a power cut at any moment leaves each bundle whole in at
// least one of the two directories. The crash sweep cannot see this: a
// process that ends keeps what it wrote in the page cache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "durability_model.h"
#include "platform/fault_hook.h"
#include "real_calls.h"
#include "test_support.h"
#include "transfer/cli/run.h"
#include "transfer/engine/mover.h"

namespace {

using platform::FlushKind;
using testing_support::list_dir;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

using Names = std::vector<std::string>;
using testing_support::RealCall;

struct DurabilityCase {
  const char* what;
  FlushKind flush;      // how the destination's files are flushed
  bool hidden = false;  // the destination has no unnamed files
  // Bundles whose copy already stands in the destination: a move that a
  // crash cut short, which this run completes.
  Names waiting = {};
  bool across = true;    // else one filesystem: the others are renamed
  unsigned workers = 0;  // copying threads; 0: as many as a run takes
  // The first bundle grows once its copy is named: the copy is taken back
  // before the later bundles' sources go, and the bundle stays.
  bool first_taken_back = false;
};

void PrintTo(const DurabilityCase& c, std::ostream* out) {
  *out << c.what;
}

// Three bundles, so that a batch holds several copies.
const Names kBundles{"00000001.su0", "00000002.mo0", "00000003.tu0"};

class DurabilityTest : public ::testing::TestWithParam<DurabilityCase> {
 protected:
  TempDir work_, in_, out_;
};

TEST_P(DurabilityTest, EveryDeletedSourceHasItsCopyOnDisk) {
  const DurabilityCase& c = GetParam();
  for (std::size_t i = 0; i < kBundles.size(); ++i)
    write_file(in_ / kBundles[i], pattern_bytes(5000 * (i + 1), static_cast<unsigned>(i)));
  for (const std::string& name : c.waiting) write_file(out_ / name, read_file(in_ / name));
  const std::string report = work_ / "losses";

  const int code = testing_support::run_in_child(
      [&] {
        // The unpacking directory is taken for another filesystem (where the
        // case says so), whose files are flushed as the case says.
        const std::string dest = out_.path();
        platform::set_pretence_hook([=](const std::string& path) {
          platform::Pretence pretence;
          if (path.starts_with(dest)) pretence = {c.across, c.flush, {}};
          return pretence;
        });
        const std::string first = in_ / kBundles[0], first_copy = out_ / kBundles[0];
        platform::set_fault_hook([=](platform::Op op, const std::string& path) {
          if (c.first_taken_back && op == platform::Op::flush_directory && path == dest + "/" &&
              read_file(first).size() == 5000)
            testing_support::append_file(first, "more mail");
          return c.hidden && op == platform::Op::open && path.ends_with("(temporary)") ? EOPNOTSUPP
                                                                                       : 0;
        });
        transfer::set_copy_workers(c.workers);
        testing_support::DurabilityModel model(in_.path(), out_.path());
        const char* argv[] = {"quotamov", in_.path().c_str(), out_.path().c_str(), "4000000",
                              nullptr};
        const int run = transfer::run(transfer::parse_command_line(4, argv));
        std::string lines = std::to_string(model.deletions_checked()) + " deletions\n";
        for (const std::string& loss : model.losses()) lines += loss + "\n";
        write_file(report, lines);
        return run;
      },
      work_.path());

  EXPECT_EQ(code, 0);
  const std::size_t copied = c.across ? kBundles.size() : c.waiting.size();
  const std::size_t kept = c.first_taken_back ? 1 : 0;
  EXPECT_EQ(read_file(report), std::to_string(copied - kept) + " deletions\n");
  EXPECT_EQ(list_dir(out_.path()), Names(kBundles.begin() + kept, kBundles.end()));
  EXPECT_EQ(list_dir(in_.path()), Names(kBundles.begin(), kBundles.begin() + kept));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DurabilityTest,
    ::testing::Values(
        DurabilityCase{"batch_flushed_file_by_file", FlushKind::each_file},
        DurabilityCase{
            "batch_flushed_file_by_file_with_one_worker", FlushKind::each_file, false, {}, true, 1},
        DurabilityCase{"batch_flushed_with_its_filesystem", FlushKind::whole_filesystem},
        DurabilityCase{"batch_through_hidden_files", FlushKind::each_file, true},
        DurabilityCase{"interrupted_moves_completed",
                       FlushKind::each_file,
                       false,
                       {"00000001.su0", "00000003.tu0"}},
        DurabilityCase{"interrupted_move_among_copies_flushed_whole",
                       FlushKind::whole_filesystem,
                       false,
                       {"00000002.mo0"}},
        DurabilityCase{"interrupted_move_on_one_filesystem",
                       FlushKind::each_file,
                       false,
                       {"00000002.mo0"},
                       false},
        DurabilityCase{"copy_taken_back_before_later_deletions",
                       FlushKind::each_file,
                       false,
                       {},
                       true,
                       0,
                       true}),
    [](const auto& info) { return std::string(info.param.what); });

// A flush of the copies that the system itself fails (the fault hook sees
// none of it: on four workers the files are flushed on threads of their
// own) keeps every source, whichever way the batch is flushed.
struct FailedFlushCase {
  const char* what;
  FlushKind flush;
  unsigned workers;
};

void PrintTo(const FailedFlushCase& c, std::ostream* out) {
  *out << c.what;
}

class FailedFlushTest : public ::testing::TestWithParam<FailedFlushCase> {
 protected:
  TempDir work_, in_, out_;
};

TEST_P(FailedFlushTest, KeepsEverySource) {
  const FailedFlushCase& c = GetParam();
  std::vector<std::string> bytes;
  for (std::size_t i = 0; i < kBundles.size(); ++i) {
    bytes.push_back(pattern_bytes(5000 * (i + 1), static_cast<unsigned>(i)));
    write_file(in_ / kBundles[i], bytes.back());
  }
  const int code = testing_support::run_program_in_child(
      {in_.path(), out_.path(), "4000000"}, work_.path(), [&] {
        const std::string dest = out_.path();
        platform::set_pretence_hook([=](const std::string& path) {
          platform::Pretence pretence;
          if (path.starts_with(dest)) pretence = {true, c.flush, {}};
          return pretence;
        });
        transfer::set_copy_workers(c.workers);
        // Each flush of a copy (no file but a bundle's copy is this large)
        // or of its filesystem fails as a failing disk fails it.
        testing_support::fail_real_calls([](RealCall call, int fd) {
          struct stat info;
          if (call == RealCall::filesystem_flush) return EIO;
          return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 5000 ? EIO : 0;
        });
      });

  EXPECT_NE(code, 0);
  EXPECT_EQ(list_dir(out_.path()), Names{});
  for (std::size_t i = 0; i < kBundles.size(); ++i)
    EXPECT_TRUE(read_file(in_ / kBundles[i]) == bytes[i]) << kBundles[i];
}

INSTANTIATE_TEST_SUITE_P(
    Flushes, FailedFlushTest,
    ::testing::Values(FailedFlushCase{"file_by_file_on_four_workers", FlushKind::each_file, 4},
                      FailedFlushCase{"file_by_file_on_one_worker", FlushKind::each_file, 1},
                      FailedFlushCase{"with_its_filesystem", FlushKind::whole_filesystem, 4}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
