// Whole runs of the real program with --unpacked and --verify, on bundles
// made by the real zip when the test starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testing_support::exists;
using testing_support::list_dir;
using testing_support::read_file;
using testing_support::run_quotamov;
using testing_support::TempDir;
using testing_support::TmpfsMount;
using testing_support::write_file;
using Names = std::vector<std::string>;

bool have_zip() {
  return std::system("command -v zip >/dev/null 2>&1") == 0;
}

// A bundle as a mailer receives it: a packet of echomail, zipped. Text
// like this packs several times smaller than it unpacks.
void zip_bundle(const std::string& bundle, std::size_t packet_size, unsigned seed) {
  const std::filesystem::path scratch = std::filesystem::path(bundle).parent_path() / ".packet";
  std::filesystem::create_directory(scratch);
  std::string packet;
  for (unsigned line = 0; packet.size() < packet_size; ++line)
    packet += "Message " + std::to_string(seed * 100000 + line) + " of the echo, quoted\r";
  packet.resize(packet_size);
  write_file(scratch / "0000FFFE.PKT", packet);
  const std::string command =
      "cd '" + scratch.string() + "' && zip -q -X '" + bundle + "' 0000FFFE.PKT";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::filesystem::remove_all(scratch);
}

std::uintmax_t size_of(const std::string& path) {
  return std::filesystem::file_size(path);
}

// The limit is of what the tosser unpacks: three bundles of 200,000 bytes
// of packets each pack far smaller, and only two fit under 450,000. A
// bundle that would not fit where it is unpacked is kept, and the next go on.
TEST(ArchiveOptions, UnpackedCountsWhatTheTosserUnpacks) {
  if (!have_zip()) GTEST_SKIP() << "zip is not installed";
  TempDir inbound, dest, work;
  zip_bundle(inbound / "0000AAAA.SU0", 200000, 1);
  zip_bundle(inbound / "0000BBBB.MO0", 200000, 2);
  zip_bundle(inbound / "0000CCCC.TU0", 200000, 3);
  std::uintmax_t packed = 0;
  for (const std::string& name : list_dir(inbound.path())) packed += size_of(inbound / name);
  ASSERT_LT(packed, 450000u) << "by file size all three would go";

  const auto result = run_quotamov(
      {"-v", "--unpacked", "--metrics", work / "metrics", inbound.path(), dest.path(), "450000"},
      work.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(list_dir(dest.path()), (Names{"0000AAAA.SU0", "0000BBBB.MO0"}));
  EXPECT_NE(result.out.find("400,000 unpacked); 1 left (quota)"), std::string::npos) << result.out;
  const std::string metrics = read_file(work / "metrics");
  EXPECT_NE(metrics.find("quotamov_delivered_unpacked_bytes{source=\"" + inbound.path() +
                         "/\"} 400000\n"),
            std::string::npos)
      << metrics;

  // Unpacked where there is less room than one bundle unpacks to.
  TmpfsMount unpack("size=128k");
  if (!unpack.mounted()) GTEST_SKIP() << "unpacking tmpfs: " << unpack.error();
  write_file(inbound / "0000DDDD.WE0", "a loose file, counted at its size");
  const auto kept = run_quotamov(
      {"-n", "--unpacked", "--unpack-dir", unpack.path(), inbound.path(), dest.path(), "450000"},
      work.path());
  EXPECT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_NE(kept.out.find("keep 0000CCCC.TU0 " + std::to_string(size_of(inbound / "0000CCCC.TU0")) +
                          " too-large-unpacked"),
            std::string::npos)
      << kept.out;
  EXPECT_NE(kept.out.find("move 0000DDDD.WE0 33 33 "), std::string::npos) << kept.out;
}

// A bundle cut short in transfer stays in the inbound, named on standard
// error and in the log on the first run that finds it, counted on every run,
// and moves once its transfer completes.
TEST(ArchiveOptions, VerifyLeavesADamagedBundleAndTellsItOnce) {
  if (!have_zip()) GTEST_SKIP() << "zip is not installed";
  TempDir inbound, dest, work;
  zip_bundle(work / "whole.zip", 50000, 1);
  const std::string whole = read_file(work / "whole.zip");
  write_file(inbound / "0000AAAA.SU0", whole.substr(0, whole.size() / 2));
  zip_bundle(inbound / "0000BBBB.MO0", 50000, 2);
  const std::vector<std::string> args = {"-v",           "--verify",  "--metrics", work / "metrics",
                                         inbound.path(), dest.path(), "1M"};
  const std::string told = "quotamov: Damaged " + inbound.path() + "/0000AAAA.SU0: ";

  const auto first = run_quotamov(args, work.path());
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_TRUE(first.err.starts_with(told)) << first.err;
  EXPECT_EQ(list_dir(dest.path()), Names{"0000BBBB.MO0"});
  EXPECT_NE(first.out.find("1 left (damaged)"), std::string::npos) << first.out;
  EXPECT_NE(read_file(work / "metrics").find("quotamov_damaged_bundles{"), std::string::npos);

  const auto second = run_quotamov(args, work.path());
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.err, "") << "told again though unchanged";
  EXPECT_NE(read_file(work / "metrics")
                .find("quotamov_damaged_bundles{source=\"" + inbound.path() + "/\"} 1\n"),
            std::string::npos);
  const std::string log = read_file(work / "QUOTAMOV.LOG");
  EXPECT_EQ(log.find("ERROR Damaged"), log.rfind("ERROR Damaged")) << log;

  write_file(inbound / "0000AAAA.SU0", whole);
  const auto third = run_quotamov(args, work.path());
  EXPECT_EQ(third.err, "");
  EXPECT_EQ(list_dir(dest.path()), (Names{"0000AAAA.SU0", "0000BBBB.MO0"}));
  EXPECT_FALSE(exists(inbound / ".quotamov-damaged")) << "the record holds nothing any more";
}

}  // namespace
