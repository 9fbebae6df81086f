/*
 * Runs findfirst and findnext against real files in a scratch directory. The block filled by
 * findfirst carries the search on to each findnext, and a return other than 0 ends the loop. The
 * tests cover which entries count as found, how large a size may be, what happens when the
 * directory changes during a search, and the result when there is nothing to find.
 */
#include "platform/dir_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::write_file;

// Every (name, size) the search returns for `mask` in `dir`.
std::map<std::string, std::uint64_t> search(const TempDir& dir, const std::string& mask) {
  std::map<std::string, std::uint64_t> found;
  platform::ffblk block;
  for (int rc = platform::findfirst(dir.path() + "/" + mask, &block, 0); rc == 0;
       rc = platform::findnext(&block)) {
    // emplace reports false for a name already in the map, so a file returned twice fails here
    // instead of being merged unseen.
    EXPECT_TRUE(found.emplace(block.ff_name, block.ff_fsize).second)
        << "seen twice: " << block.ff_name;
  }
  return found;
}

TEST(DirSearchTest, FindsOnlyRegularVisibleFiles) {
  TempDir dir;
  write_file(dir / "00FF1234.MO0", "bundle");
  write_file(dir / "00ff5678.mo1", "lower case bundle");
  write_file(dir / ".hidden.mo0", "hidden");
  ASSERT_EQ(mkdir((dir / "subdir.mo0").c_str(), 0755), 0);
  ASSERT_EQ(symlink((dir / "00FF1234.MO0").c_str(), (dir / "link.mo0").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent", (dir / "dangling.mo0").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo.mo0").c_str(), 0644), 0);
  write_file(dir / "00FF1234.SU0", "another day");

  // ff_name is the name as stored: upper-casing it would name another file.
  const std::map<std::string, std::uint64_t> expected = {{"00FF1234.MO0", 6}, {"00ff5678.mo1", 17}};
  // The mask matches either case. The link to a regular file stays out just as the dangling one
  // does, and .SU0 fails the mask.
  EXPECT_EQ(search(dir, "*.mo*"), expected);
}

TEST(DirSearchTest, ReportsSizesBeyondFourGiB) {
  TempDir dir;
  const std::string path = dir / "BIG.TU0";
  // Kept in 32 bits, 5368709127 would come back as 1073741831, so a truncated size can't pass.
  const std::uint64_t size = (std::uint64_t{5} << 30) + 7;  // sparse: no real space used
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);
  }
  EXPECT_EQ(search(dir, "*.tu*"), (std::map<std::string, std::uint64_t>{{"BIG.TU0", size}}));
}

TEST(DirSearchTest, RemovingTheFileJustFoundDoesNotDisturbTheSearch) {
  TempDir dir;
  std::vector<std::string> names;
  // Names run from 00001000.WE0 to 00001049.WE0, already in sorted order; the first file is empty
  // and must be found too.
  for (int i = 0; i < 50; ++i) {
    names.push_back("0000" + std::to_string(1000 + i) + ".WE0");
    write_file(dir / names.back(), std::string(static_cast<std::size_t>(i), 'x'));
  }

  std::vector<std::string> seen;
  platform::ffblk block;
  for (int rc = platform::findfirst(dir.path() + "/*.we*", &block, 0); rc == 0;
       rc = platform::findnext(&block)) {
    seen.push_back(block.ff_name);
    ASSERT_EQ(unlink((dir / block.ff_name).c_str()), 0);
    // A file added behind the search is not taken up by it.
    write_file(dir / ("NEW" + std::to_string(seen.size()) + ".WE0"), "late");
  }
  // The search promises no order, so only the set of names is compared.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, names);
}

TEST(DirSearchTest, NothingFoundOrNoDirectory) {
  TempDir dir;
  write_file(dir / "README", "not a bundle");
  platform::ffblk block;
  EXPECT_EQ(platform::findfirst(dir.path() + "/*.fr*", &block, 0), -1);
  EXPECT_EQ(platform::findfirst(dir / "missing/*.fr*", &block, 0), -1);
  // Going on after a failed findfirst must report the end again, not an entry.
  EXPECT_EQ(platform::findnext(&block), -1);
}

}  // namespace
