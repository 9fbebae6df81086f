// A view of a directory through the test FUSE filesystem
// (tests/fixtures/fuse_passthrough.cpp), mounted for one test: the rules
// given fail chosen calls, refuse chosen names or give chosen inode
// numbers. Mounting needs the fixture (built where libfuse3 is), /dev/fuse
// and the right to mount; `error()` says which is missing.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace testing_support {

class FuseMount {
 public:
  // `source` is served at path(); `rules` are the fixture's own options
  // ("--fail", "read:*.mo0:EIO:8192", ...).
  FuseMount(const std::string& source, const std::vector<std::string>& rules = {});
  ~FuseMount();  // unmounts, and fails the test when that is not clean
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  bool mounted() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  // Unmounts now; true when the mount went and the fixture ended with 0.
  bool unmount();

 private:
  TempDir dir_;
  pid_t server_ = -1;
  std::string error_;
};

}  // namespace testing_support
