// The copy tells an error of its source (a bundle that cannot be read, or
// that went away) from one of its destination (no room, a refused write),
// whichever method moves the bytes: what ends a run is only the latter.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "fuse_mount.h"
#include "platform/file_io.h"
#include "test_support.h"

namespace {

using platform::CopyMethod;
using platform::CopySide;
using testing_support::Fault;
using testing_support::FaultPlan;
using testing_support::FuseMount;
using testing_support::pattern_bytes;
using testing_support::TempDir;
using testing_support::TmpfsMount;
using testing_support::write_file;

constexpr CopyMethod kAllMethods[] = {CopyMethod::kernel_range, CopyMethod::sendfile,
                                      CopyMethod::buffered};
constexpr std::size_t kBundleSize = 3 << 20;

struct Outcome {
  platform::Error error = -1;
  CopySide side = CopySide::none;
};

// `from_dir`/BUNDLE.MO0 copied into a temporary of `to_dir`, by `method` first.
Outcome copy_by(const std::string& from_dir, const std::string& to_dir, CopyMethod method) {
  platform::File source_dir, dest_dir, source, temp;
  EXPECT_EQ(platform::open_directory(from_dir, &source_dir), 0);
  EXPECT_EQ(platform::open_bundle(source_dir, "BUNDLE.MO0", &source), 0);
  EXPECT_EQ(platform::open_directory(to_dir, &dest_dir), 0);
  EXPECT_EQ(platform::create_temporary(dest_dir, &temp), 0);
  platform::CopyMethods methods;
  methods.next = method;
  std::uint64_t copied = 0;
  Outcome outcome;
  outcome.error = platform::copy_data(source, temp, &methods, &copied, &outcome.side);
  platform::discard_temporary(temp);
  return outcome;
}

const char* side_name(CopySide side) {
  return side == CopySide::source        ? "source"
         : side == CopySide::destination ? "destination"
                                         : "none";
}

const char* method_name(CopyMethod method) {
  return method == CopyMethod::kernel_range ? "kernel_range"
         : method == CopyMethod::sendfile   ? "sendfile"
                                            : "buffered";
}

// Faults the hook gives, on either side, after the first chunk.
TEST(CopySidesTest, AFaultOfEitherSideIsTheSidesWithEveryMethod) {
  struct Case {
    const char* what;
    platform::Op op;
    const char* path_part;
    int error;
    CopySide side;
  };
  const Case cases[] = {
      {"the source unreadable", platform::Op::read, "BUNDLE.MO0", EIO, CopySide::source},
      {"the source gone", platform::Op::read, "BUNDLE.MO0", ESTALE, CopySide::source},
      {"the copy unwritable", platform::Op::write, "temporary", EIO, CopySide::destination},
      {"no room for the copy", platform::Op::write, "temporary", ENOSPC, CopySide::destination},
  };
  for (const CopyMethod method : kAllMethods)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(method_name(method)) + ", " + c.what);
      TempDir from, to;
      write_file(from / "BUNDLE.MO0", pattern_bytes(kBundleSize, 1));
      Outcome outcome;
      {
        FaultPlan plan({Fault{c.op, c.path_part, c.error, 2}});
        outcome = copy_by(from.path(), to.path(), method);
      }
      EXPECT_EQ(outcome.error, c.error);
      EXPECT_STREQ(side_name(outcome.side), side_name(c.side));
    }
}

// The system's own errors: a source served through FUSE that fails after
// 8 KiB (as a failing disk or a file deleted on a network server does), and
// a destination that fills up. A copy in the kernel says neither side.
TEST(CopySidesTest, TheSystemsOwnErrorsAreTheirSidesWithEveryMethod) {
  TempDir below;
  write_file(below / "BUNDLE.MO0", pattern_bytes(kBundleSize, 2));
  struct Source {
    const char* what;
    std::vector<std::string> rules;
    int error;
  };
  const Source sources[] = {{"EIO after 8 KiB", {"--fail", "read:BUNDLE.MO0:EIO:8192"}, EIO},
                            {"gone after 8 KiB", {"--fail", "read:BUNDLE.MO0:ESTALE:8192"}, ESTALE},
                            {"gone at once", {"--fail", "read:BUNDLE.MO0:ENOENT"}, ENOENT}};
  for (const Source& source : sources) {
    FuseMount view(below.path(), source.rules);
    if (!view.mounted()) GTEST_SKIP() << view.error();
    for (const CopyMethod method : kAllMethods) {
      SCOPED_TRACE(std::string(source.what) + ", " + method_name(method));
      TempDir to;
      const Outcome outcome = copy_by(view.path(), to.path(), method);
      EXPECT_EQ(outcome.error, source.error);
      EXPECT_STREQ(side_name(outcome.side), "source");
    }
  }

  TmpfsMount small("size=1m");
  if (!small.mounted()) GTEST_SKIP() << small.error();
  TempDir from;
  write_file(from / "BUNDLE.MO0", pattern_bytes(kBundleSize, 3));
  for (const CopyMethod method : kAllMethods) {
    SCOPED_TRACE(std::string("a full destination, ") + method_name(method));
    const Outcome outcome = copy_by(from.path(), small.path(), method);
    EXPECT_EQ(outcome.error, ENOSPC);
    EXPECT_STREQ(side_name(outcome.side), "destination");
  }
}

TEST(CopySidesTest, AWholeCopyBlamesNoSide) {
  TempDir from, to;
  write_file(from / "BUNDLE.MO0", pattern_bytes(kBundleSize, 4));
  for (const CopyMethod method : kAllMethods) {
    SCOPED_TRACE(method_name(method));
    const Outcome outcome = copy_by(from.path(), to.path(), method);
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(outcome.side, CopySide::none);
  }
}

}  // namespace
