// A whole run of the real program from an inbound on the work disk into an
// unpacking directory on another filesystem.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/path.h"
#include "test_support.h"

namespace {

using testing_support::list_dir;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::run_quotamov;
using testing_support::TempDir;
using testing_support::TmpfsMount;
using testing_support::write_file;

using Names = std::vector<std::string>;

TEST(WholeRunTest, AcrossTwoFilesystemsUpToTheLimit) {
  TmpfsMount unpack("size=1m");
  if (!unpack.mounted()) GTEST_SKIP() << "unpacking tmpfs: " << unpack.error();
  // A path with conversions in it is data all the way to the log.
  const std::string dest = unpack / "mail%s%n%d";
  ASSERT_TRUE(std::filesystem::create_directory(dest));
  TempDir inbound, work;
  struct Bundle {
    std::string name;
    std::size_t size;
  };
  // Found Sunday first: 10000 + 15000 fit under 30000, the Tuesday bundle
  // takes the total past it, and the small Friday one comes too late.
  const std::vector<Bundle> bundles = {{"00ff1234.fr0", 100},
                                       {"00FF1234.TU1", 8000},
                                       {"00FF1234.MO0", 15000},
                                       {"00FF1234.SU0", 10000}};
  for (const auto& b : bundles) write_file(inbound / b.name, pattern_bytes(b.size, b.size));
  write_file(inbound / "README.TXT", "not a bundle");
  write_file(inbound / ".00FF9999.SU0", "hidden");
  ASSERT_TRUE(std::filesystem::create_directory(inbound / "00FF8888.SU0"));

  const auto result = run_quotamov({inbound.path(), dest, "30000"}, work.path());

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("Parcel Quota Mover Version"), std::string::npos) << result.out;
  EXPECT_EQ(list_dir(dest), (Names{"00FF1234.MO0", "00FF1234.SU0"}));
  EXPECT_TRUE(read_file(dest + "/00FF1234.SU0") == pattern_bytes(10000, 10000));
  EXPECT_TRUE(read_file(dest + "/00FF1234.MO0") == pattern_bytes(15000, 15000));
  EXPECT_EQ(list_dir(inbound.path()),
            (Names{".00FF9999.SU0", "00FF1234.TU1", "00FF8888.SU0", "00ff1234.fr0", "README.TXT"}));

  std::istringstream log(read_file(work / "QUOTAMOV.LOG"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(14), " Moved file " + platform::join(dest, "00FF1234.SU0") + "\r");
  EXPECT_EQ(lines[1].substr(14), " Moved file " + platform::join(dest, "00FF1234.MO0") + "\r");
}

}  // namespace
