// Whole runs of the Windows program with --unpacked and --verify, on
// bundles built by hand (no archiver runs under Wine).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../rules/archive_builders.h"
#include "test_support.h"

namespace {

using testing_support::exists;
using testing_support::list_dir;
using testing_support::read_file;
using testing_support::run_quotamov;
using testing_support::TempDir;
using testing_support::write_file;
using Names = std::vector<std::string>;

std::string zip_of(std::size_t unpacked) {
  const archive_test::Bytes bytes =
      archive_test::stored_zip({{"0000FFFE.PKT", std::string(unpacked, 'p')}});
  return {bytes.begin(), bytes.end()};
}

// Three bundles of 400 bytes of packets, 522 bytes each as files: by file
// size two fit under 1300, by what they unpack to all three.
TEST(WindowsArchiveOptions, UnpackedCountsWhatTheArchivesState) {
  TempDir inbound, dest, work;
  for (const char* name : {"0000AAAA.SU0", "0000BBBB.MO0", "0000CCCC.TU0"})
    write_file(inbound / name, zip_of(400));
  const auto by_size = run_quotamov({"-n", inbound.path(), dest.path(), "1300"}, work.path());
  EXPECT_NE(by_size.out.find("keep 0000CCCC.TU0 522 quota"), std::string::npos) << by_size.out;

  const auto result =
      run_quotamov({"-v", "--unpacked", inbound.path(), dest.path(), "1300"}, work.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(list_dir(dest.path()), (Names{"0000AAAA.SU0", "0000BBBB.MO0", "0000CCCC.TU0"}));
  EXPECT_NE(result.out.find("(1,566 bytes, 1,200 unpacked)"), std::string::npos) << result.out;
}

// A bundle cut short stays, is told once, and moves once whole.
TEST(WindowsArchiveOptions, VerifyLeavesADamagedBundleAndTellsItOnce) {
  TempDir inbound, dest, work;
  const std::string whole = zip_of(3000);
  write_file(inbound / "0000AAAA.SU0", whole.substr(0, 1000));
  write_file(inbound / "0000BBBB.MO0", whole);
  const std::vector<std::string> args = {"-q", "--verify", inbound.path(), dest.path(), "1M"};

  const auto first = run_quotamov(args, work.path());
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(first.err.find("Damaged"), std::string::npos) << first.err;
  EXPECT_EQ(list_dir(dest.path()), Names{"0000BBBB.MO0"});
  EXPECT_EQ(run_quotamov(args, work.path()).err, "");

  write_file(inbound / "0000AAAA.SU0", whole);
  EXPECT_EQ(run_quotamov(args, work.path()).err, "");
  EXPECT_EQ(list_dir(dest.path()), (Names{"0000AAAA.SU0", "0000BBBB.MO0"}));
  EXPECT_EQ(read_file(dest / "0000AAAA.SU0"), whole);
}

}  // namespace
