// A name the destination refuses is the name's fault only where the
// destination takes a plain name the same way; else the destination is at
// fault, and the run ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fuse_mount.h"
#include "platform/file_io.h"
#include "test_support.h"

namespace {

using platform::NamingFault;
using testing_support::FuseMount;
using testing_support::TempDir;

TEST(NamingFaultTest, EachErrorBlamesWhatItShould) {
  struct Case {
    int error;
    bool plain_name_taken;
    NamingFault fault;
  };
  const Case cases[] = {
      {EINVAL, true, NamingFault::name},         {EILSEQ, true, NamingFault::name},
      {ENAMETOOLONG, true, NamingFault::name},   {EINVAL, false, NamingFault::destination},
      {EILSEQ, false, NamingFault::destination}, {EFBIG, true, NamingFault::size},
      {EFBIG, false, NamingFault::size},         {EIO, true, NamingFault::destination},
      {EROFS, true, NamingFault::destination},   {EACCES, true, NamingFault::destination},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.error) + (c.plain_name_taken ? ", plain names go" : ""));
    EXPECT_EQ(platform::naming_fault(c.error, c.plain_name_taken), c.fault);
  }
}

// Through a view that refuses some names (as ntfs-3g with Windows names
// refuses a colon) or every new name; the probe leaves nothing behind.
TEST(NamingFaultTest, TheProbeTellsARefusedNameFromARefusingDirectory) {
  struct Case {
    const char* what;
    std::vector<std::string> rules;
    bool taken;
  };
  const Case cases[] = {
      {"names with a colon refused", {"--fail", "name:*:*:EINVAL"}, true},
      {"every name refused", {"--fail", "name:*:EINVAL"}, false},
      {"every name refused as untranslatable", {"--fail", "name:*:EILSEQ"}, false},
      {"nothing refused", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir below;
    FuseMount view(below.path(), c.rules);
    if (!view.mounted()) GTEST_SKIP() << view.error();
    platform::File dir;
    ASSERT_EQ(platform::open_directory(view.path(), &dir), 0);
    bool taken = !c.taken;
    EXPECT_EQ(platform::probe_plain_naming(dir, &taken), 0);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(testing_support::list_dir(below.path()), std::vector<std::string>{});
  }
}

TEST(NamingFaultTest, AnotherRefusalOfTheProbeIsReturned) {
  TempDir below;
  FuseMount view(below.path(), {"--fail", "name:*:EIO"});
  if (!view.mounted()) GTEST_SKIP() << view.error();
  platform::File dir;
  ASSERT_EQ(platform::open_directory(view.path(), &dir), 0);
  bool taken = true;
  EXPECT_EQ(platform::probe_plain_naming(dir, &taken), EIO);
  EXPECT_FALSE(taken);
}

}  // namespace
