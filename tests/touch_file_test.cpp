// The door's flag file: created, or its time moved to now.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/file_io.h"
#include "test_support.h"

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

TEST(TouchFile, CreatesAnEmptyFile) {
  TempDir dir;
  ASSERT_EQ(platform::touch_file(dir / "toss!.now"), 0);
  ASSERT_TRUE(exists(dir / "toss!.now"));
  EXPECT_EQ(read_file(dir / "toss!.now"), "");
}

// The file is dated 48 hours back first, so that a touch which left the time alone would fail. The
// new time must pass the old one by 47 hours, which leaves an hour for coarse file times or clocks
// that differ.
TEST(TouchFile, SetsAnExistingFilesTimeToNowAndKeepsItsContents) {
  TempDir dir;
  const std::string path = dir / "toss!.now";
  write_file(path, "kept");
  const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(path, long_ago);
  ASSERT_EQ(platform::touch_file(path), 0);
  EXPECT_EQ(read_file(path), "kept");
  EXPECT_GT(std::filesystem::last_write_time(path), long_ago + std::chrono::hours(47));
}

// The error comes back as the return value itself, here ENOENT, as 0 does for success in the tests
// above.
TEST(TouchFile, ADirectoryThatIsNotThereIsAnError) {
  TempDir dir;
  EXPECT_EQ(platform::touch_file(dir / "missing/toss!.now"), ENOENT);
}

}  // namespace
