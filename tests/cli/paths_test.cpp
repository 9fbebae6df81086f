/*
 * Pins down how a directory given by the user becomes a prefix that a file name can be appended to
 * directly. add_backslash changes its argument in place, while prepare_directory returns the
 * result and also handles the empty path. Each platform compiles its own set of the same three
 * tests, so a change to the rules usually needs both sets updated.
 */
#include "transfer/cli/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

#ifdef _WIN32
// Separators already in the path are not converted; only the last character decides.
TEST(AddBackslash, AppendsTheSeparatorOnlyWhenMissing) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"inbound", "inbound\\"},
      {"inbound\\", "inbound\\"},
      {"C:\\spool\\in", "C:\\spool\\in\\"},
      {"C:/spool/in/", "C:/spool/in/"},  // '/' is accepted as the separator
      {"\\\\server\\share", "\\\\server\\share\\"},
      {"C:", "C:\\"},  // the root of drive C, never its current directory
      {"C:\\", "C:\\"},
  };
  for (const auto& c : cases) {
    std::string directory = c.in;
    transfer::add_backslash(directory);
    EXPECT_EQ(directory, c.out) << c.in;
  }
}

// Appending alone would turn the empty path into a lone backslash, the root of the current drive.
TEST(PrepareDirectory, GivesAPathReadyForAFileName) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ".\\"},  // the current directory, never the root
      {".", ".\\"}, {"out", "out\\"}, {"out/", "out/"}, {"D:", "D:\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(transfer::prepare_directory(c.in), c.out) << c.in;
}

// 604 characters, well past the classic MAX_PATH of 260, so a fixed buffer of that size would cut
// it.
TEST(PrepareDirectory, LongPathsAreKeptWhole) {
  const std::string deep = "C:\\" + std::string(300, 'd') + "\\" + std::string(300, 'e');
  EXPECT_EQ(transfer::prepare_directory(deep), deep + "\\");
}
#else
TEST(AddBackslash, AppendsTheSeparatorOnlyWhenMissing) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"inbound", "inbound/"},
      {"inbound/", "inbound/"},
      {"/var/spool/in", "/var/spool/in/"},
      {"/", "/"},
      {"in\\", "in\\/"},  // the backslash is an ordinary character on this host
      {"C:", "C:/"},
      {"in//", "in//"},
  };
  for (const auto& c : cases) {
    // A copy, because add_backslash edits the string it is given.
    std::string directory = c.in;
    transfer::add_backslash(directory);
    EXPECT_EQ(directory, c.out) << c.in;
  }
}

// Here too an empty path with only a separator added would be the root.
TEST(PrepareDirectory, GivesAPathReadyForAFileName) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "./"},  // the current directory, never the root
      {".", "./"}, {"out", "out/"}, {"out/", "out/"}, {"/tmp", "/tmp/"}, {"a\\b", "a\\b/"},
  };
  for (const auto& c : cases) EXPECT_EQ(transfer::prepare_directory(c.in), c.out) << c.in;
}

TEST(PrepareDirectory, LongPathsAreKeptWhole) {
  const std::string deep = "/tmp/" + std::string(300, 'd') + "/" + std::string(300, 'e');
  EXPECT_EQ(transfer::prepare_directory(deep), deep + "/");
}
#endif

}  // namespace
