// The test FUSE filesystem itself: it serves its directory, fails what it
// is told to and nothing else, and goes away cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "fuse_mount.h"
#include "test_support.h"

namespace {

using testing_support::FuseMount;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

TEST(FuseFixtureTest, ServesTheDirectoryBothWaysAndUnmountsCleanly) {
  TempDir source;
  FuseMount view(source.path());
  if (!view.mounted()) GTEST_SKIP() << view.error();
  write_file(source / "A.MO0", "from below");
  EXPECT_EQ(read_file(view / "A.MO0"), "from below");
  write_file(view / "B.MO0", "from above");
  EXPECT_EQ(read_file(source / "B.MO0"), "from above");
  ASSERT_EQ(::rename((view / "B.MO0").c_str(), (view / "C.MO0").c_str()), 0);
  EXPECT_EQ(testing_support::list_dir(source.path()), (std::vector<std::string>{"A.MO0", "C.MO0"}));
  EXPECT_TRUE(view.unmount());
  EXPECT_FALSE(testing_support::exists(view / "A.MO0"));
}

// Each rule hits its own call on its own names, and no other.
TEST(FuseFixtureTest, FailsTheChosenCallsOnTheChosenNamesOnly) {
  TempDir source;
  write_file(source / "BAD.MO0", std::string(20000, 'x'));
  write_file(source / "GOOD.MO0", std::string(20000, 'y'));
  FuseMount view(source.path(), {"--fail", "read:BAD.*:EIO:8192", "--fail", "name:*:*:EILSEQ",
                                 "--fail", "open:LOCKED.*:EACCES", "--inode", "*.MO0:42"});
  if (!view.mounted()) GTEST_SKIP() << view.error();

  // A read within the first 8 KiB is served; one that reaches past them fails.
  const int bad = ::open((view / "BAD.MO0").c_str(), O_RDONLY);
  ASSERT_GE(bad, 0);
  std::string buffer(20000, '\0');
  EXPECT_EQ(::pread(bad, buffer.data(), 8192, 0), 8192);
  errno = 0;
  EXPECT_EQ(::pread(bad, buffer.data(), 4096, 8192), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(::pread(bad, buffer.data(), 8192, 4096), -1);
  ::close(bad);
  EXPECT_EQ(read_file(view / "GOOD.MO0"), std::string(20000, 'y'));

  // A name with a colon is refused, at a creation and at a rename alike.
  errno = 0;
  EXPECT_LT(::open((view / "a:b.mo0").c_str(), O_WRONLY | O_CREAT, 0644), 0);
  EXPECT_EQ(errno, EILSEQ);
  errno = 0;
  EXPECT_NE(::rename((view / "GOOD.MO0").c_str(), (view / "g:d.mo0").c_str()), 0);
  EXPECT_EQ(errno, EILSEQ);
  write_file(view / "plain.mo0", "taken");
  EXPECT_EQ(read_file(source / "plain.mo0"), "taken");

  // Both bundles claim one inode number.
  struct stat first, second;
  ASSERT_EQ(::stat((view / "BAD.MO0").c_str(), &first), 0);
  ASSERT_EQ(::stat((view / "GOOD.MO0").c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, 42u);
  EXPECT_EQ(second.st_ino, 42u);
}

}  // namespace
