// A file planted under the probe's name in a shared (sticky, world-writable)
// directory by another user stops the run, and the message names it, so
// that the sysop knows what to remove.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

using testing_support::kNobody;
using testing_support::TempDir;
using testing_support::write_file;

constexpr const char* kProbe = "~TEST~~~.TMP";

TEST(PlantedProbe, MessageNamesTheFileInTheWay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's files";
  struct Case {
    const char* what;
    bool link;
    const char* says;
  };
  for (const Case& c : {Case{"link", true, "is a symbolic link"},
                        Case{"plain file", false, "belongs to another user"}}) {
    for (const bool source : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (source ? " in the source" : " in the destination"));
      TempDir work, in, out;
      for (const std::string& dir : {work.path(), in.path(), out.path()})
        ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
      const std::string shared = source ? in.path() : out.path();
      const std::string planted = shared + "/" + kProbe;
      if (c.link) {
        ASSERT_EQ(symlink("/etc/shadow", planted.c_str()), 0);  // root's, not the runner's
      } else {
        write_file(planted, "someone else's");
      }

      const auto result =
          testing_support::run_quotamov_as(kNobody, {in.path(), out.path(), "0"}, work.path());

      const std::string dir = source ? "source" : "destination";
      const std::string expected =
          "Unable to get into " + dir + " dir " + shared + "/: " + planted + " " + c.says + ": ";
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_TRUE(result.err.starts_with(expected)) << result.err;
    }
  }
}

}  // namespace
