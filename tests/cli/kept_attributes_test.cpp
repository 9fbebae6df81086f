// A bundle copied to another filesystem arrives as a renamed one would: with
// its owner (where the run may give it away), its mode and its times.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testing_support::kNobody;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::TmpfsMount;
using testing_support::write_file;

// Makes every change of owner fail with EPERM from now on, as the service's
// system call filter does (SystemCallErrorNumber=EPERM).
void refuse_owner_changes() {
  constexpr unsigned kRefused = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchown, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchownat, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_chown, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, kRefused),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
    _exit(124);
}

struct KeptCase {
  const char* what;
  unsigned owner;       // of the bundle
  unsigned runner;      // the user the program runs as
  bool filtered;        // owner changes refused as by the service's filter
  unsigned arrives_as;  // the copy's owner
};

void PrintTo(const KeptCase& c, std::ostream* out) {
  *out << c.what;
}

class KeptAttributes : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptAttributes, CopyAcrossFilesystemsKeepsOwnerModeAndTime) {
  const KeptCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs and to own files as others";
  TmpfsMount unpack("size=1m");
  ASSERT_TRUE(unpack.mounted()) << unpack.error();
  TempDir work, in;
  for (const std::string& dir : {work.path(), in.path(), unpack.path()}) {
    ASSERT_EQ(chown(dir.c_str(), c.runner, c.runner), 0);
  }
  const std::string bundle = in / "00ff0001.mo0";
  write_file(bundle, "private mail");
  ASSERT_EQ(chown(bundle.c_str(), c.owner, c.owner), 0);
  ASSERT_EQ(chmod(bundle.c_str(), 0600), 0);
  const timespec times[2] = {{1500000000, 0}, {1400000000, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, bundle.c_str(), times, 0), 0);

  const std::vector<std::string> args{in.path(), unpack.path(), "0"};
  const auto filter = [&] {
    if (c.filtered) refuse_owner_changes();
  };
  const auto result =
      c.runner == 0 ? testing_support::run_quotamov(args, work.path(), {}, filter)
                    : testing_support::run_quotamov_as(c.runner, args, work.path(), {}, filter);

  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string copy = unpack / "00ff0001.mo0";
  EXPECT_EQ(read_file(copy), "private mail");
  struct stat info;
  ASSERT_EQ(stat(copy.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, c.arrives_as);
  EXPECT_EQ(info.st_gid, c.arrives_as);
  EXPECT_EQ(info.st_mode & 07777, 0600u);  // not the umask's 0644, readable by all
  EXPECT_EQ(info.st_mtim.tv_sec, times[1].tv_sec);
  EXPECT_EQ(info.st_mtim.tv_nsec, times[1].tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, KeptAttributes,
    ::testing::Values(KeptCase{"root_keeps_the_owner", kNobody, 0, false, kNobody},
                      KeptCase{"a_user_moves_its_own", kNobody, kNobody, false, kNobody},
                      KeptCase{"owner_changes_filtered", kNobody, 0, true, 0}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
