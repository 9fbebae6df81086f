// The inbound and the destination reached another way than the program
// assumes: a second view of the inbound (a FUSE or network view, which
// passes no locks on), and a filesystem that gives two files one inode
// number. Real processes through the test FUSE filesystem.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "fuse_mount.h"
#include "test_support.h"

namespace {

using testing_support::FuseMount;
using testing_support::list_dir;
using testing_support::pattern_bytes;
using testing_support::ProgramResult;
using testing_support::read_file;
using testing_support::StartedProgram;
using testing_support::TempDir;
using testing_support::TmpfsMount;
using testing_support::write_file;

using Names = std::vector<std::string>;

// Two runs at once on one inbound, one through the directory and one
// through a FUSE view of it, both copying to another filesystem: every
// bundle is delivered exactly once, whichever run took it.
TEST(OtherViews, TwoRunsThroughTwoViewsDeliverEachBundleOnce) {
  TempDir work;
  const std::string in = work / "in";
  ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
  TmpfsMount out("size=64m");
  if (!out.mounted()) GTEST_SKIP() << "tmpfs: " << out.error();
  FuseMount view(in);
  if (!view.mounted()) GTEST_SKIP() << view.error();

  constexpr unsigned kBundles = 300;
  std::map<std::string, unsigned> seed_of_bytes;
  for (unsigned i = 0; i < kBundles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%08x.mo0", i);
    const std::string bytes = pattern_bytes(4000 + i * 37, i);
    write_file(in + "/" + name, bytes);
    seed_of_bytes[bytes] = i;
  }
  StartedProgram direct({"-q", in, out.path(), "32M"}, work.path());
  StartedProgram through_view({"-q", view.path(), out.path(), "32M"}, work.path());
  const ProgramResult first = direct.finish();
  const ProgramResult second = through_view.finish();
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(second.exit_code, 0) << second.err;

  std::map<unsigned, int> delivered;
  for (const std::string& name : list_dir(out.path())) {
    const auto found = seed_of_bytes.find(read_file(out / name));
    ASSERT_NE(found, seed_of_bytes.end()) << name << " is no bundle's copy";
    ++delivered[found->second];
  }
  int twice = 0;
  for (const auto& [seed, times] : delivered) twice += times > 1;
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(delivered.size(), kBundles);
  EXPECT_TRUE(list_dir(in).empty());
}

// A filesystem that gives the source, the file under its name in the
// destination (linked elsewhere, two names) and both directories the same
// inode numbers: identities only guide. The other file stays, the two
// directories are not taken for one, and the bundle goes under its next name.
TEST(OtherViews, ReusedInodeNumbersDecideNothing) {
  TempDir served;
  ASSERT_EQ(mkdir((served / "in").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((served / "out").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((served / "kept").c_str(), 0755), 0);
  const std::string bytes = pattern_bytes(5000, 7);
  write_file(served / "in/00ff1234.mo0", bytes);
  write_file(served / "out/00ff1234.mo0", pattern_bytes(5000, 8));
  ASSERT_EQ(link((served / "out/00ff1234.mo0").c_str(), (served / "kept/theirs").c_str()), 0);
  FuseMount view(served.path(), {"--inode", "00ff1234.mo?:42"});
  if (!view.mounted()) GTEST_SKIP() << view.error();
  struct stat source {
  }, waiting{};
  ASSERT_EQ(stat((view / "in/00ff1234.mo0").c_str(), &source), 0);
  ASSERT_EQ(stat((view / "out/00ff1234.mo0").c_str(), &waiting), 0);
  ASSERT_EQ(source.st_ino, waiting.st_ino);

  const ProgramResult result =
      testing_support::run_quotamov({"-v", view / "in", view / "out", "1M"}, served.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  SCOPED_TRACE(result.out + result.err);
  EXPECT_EQ(read_file(served / "kept/theirs"), pattern_bytes(5000, 8));
  EXPECT_EQ(read_file(served / "out/00ff1234.mo0"), pattern_bytes(5000, 8));
  EXPECT_EQ(list_dir(served / "out"), (Names{"00ff1234.mo0", "00ff1234.mo1"}));
  EXPECT_TRUE(read_file(served / "out/00ff1234.mo1") == bytes) << "the bundle was lost";
  EXPECT_TRUE(list_dir(served / "in").empty());
}

}  // namespace
