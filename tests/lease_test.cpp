// A bundle that another process still writes is told by its read lease: on
// the disk, on tmpfs and through FUSE, by the file's owner and by another
// user, and a writer that comes during the lease is let in at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>

#include "fuse_mount.h"
#include "platform/file_io.h"
#include "test_support.h"

namespace {

using platform::Lease;
using testing_support::FuseMount;
using testing_support::TempDir;
using testing_support::TmpfsMount;
using testing_support::write_file;

constexpr uid_t kNobody = 65534;

// Runs `body` in a child process and gives its exit code (-1 if it did not
// exit by itself).
int in_child(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Leases `name` in `dir` with the door; ~0 when an error came.
Lease lease_of(const std::string& dir, const std::string& name, platform::File* file) {
  platform::File handle;
  EXPECT_EQ(platform::open_directory(dir, &handle), 0);
  Lease lease = Lease::unsupported;
  EXPECT_EQ(platform::open_leased_bundle(handle, name, file, &lease), 0);
  return lease;
}

// Held open for writing by another process, by this one through a second
// descriptor, or by none: on the disk, on tmpfs and through a FUSE view.
TEST(LeaseTest, GrantedOnlyWhileNoProcessHasTheFileOpenForWriting) {
  TempDir disk;
  TmpfsMount tmpfs("size=1m");
  TempDir below;
  FuseMount fuse(below.path());
  struct Place {
    const char* what;
    std::string dir;
  };
  std::vector<Place> places = {{"disk", disk.path()}};
  if (tmpfs.mounted()) places.push_back({"tmpfs", tmpfs.path()});
  if (fuse.mounted()) places.push_back({"FUSE", fuse.path()});
  for (const Place& place : places) {
    SCOPED_TRACE(place.what);
    const std::string path = place.dir + "/00FF0001.MO0";
    write_file(path, "part of a bundle");

    platform::File quiet;
    EXPECT_EQ(lease_of(place.dir, "00FF0001.MO0", &quiet), Lease::held);
    EXPECT_TRUE(quiet.is_open());
    EXPECT_FALSE(platform::lease_broken(quiet));
    ASSERT_EQ(quiet.close(), 0);

    const int own_writer = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(own_writer, 0);
    platform::File refused;
    EXPECT_EQ(lease_of(place.dir, "00FF0001.MO0", &refused), Lease::writer_open);
    EXPECT_FALSE(refused.is_open());
    ::close(own_writer);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
      char byte = 'r';
      (void)!::write(ready[1], &byte, 1);
      ::pause();
      ::_exit(fd >= 0 ? 0 : 1);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    platform::File held;
    EXPECT_EQ(lease_of(place.dir, "00FF0001.MO0", &held), Lease::writer_open);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // Once the writer is gone, the lease is granted again.
    EXPECT_EQ(lease_of(place.dir, "00FF0001.MO0", &held), Lease::held);
  }
}

// A mailer that opens the bundle for writing while the run holds its lease
// is let in at once (its open does not wait out the kernel's lease-break
// time), one that opens without blocking is told EAGAIN once, and the run
// sees the lease broken. The break's signal harms neither the run nor the
// other lease it holds.
TEST(LeaseTest, AWriterThatComesBreaksTheLeaseAndIsNotKeptWaiting) {
  TempDir dir;
  write_file(dir / "A.MO0", "first part");
  write_file(dir / "B.MO0", "whole");
  platform::File a, b;
  ASSERT_EQ(lease_of(dir.path(), "A.MO0", &a), Lease::held);
  ASSERT_EQ(lease_of(dir.path(), "B.MO0", &b), Lease::held);

  const std::string path = dir / "A.MO0";
  const int waited_ms = in_child([&] {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || ::write(fd, " and more", 9) != 9) return 255;
    const auto waited = std::chrono::steady_clock::now() - start;
    return static_cast<int>(std::min<long>(
        254, std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() / 10));
  });
  ASSERT_GE(waited_ms, 0);
  ASSERT_NE(waited_ms, 255) << "the writer could not write";
  EXPECT_LT(waited_ms * 10, 1000) << "the writer's open waited for the lease";
  EXPECT_TRUE(platform::lease_broken(a));
  EXPECT_FALSE(platform::lease_broken(b));

  // The next look finds no writer: the file was closed again.
  ASSERT_EQ(a.close(), 0);
  ASSERT_EQ(lease_of(dir.path(), "A.MO0", &a), Lease::held);
  EXPECT_FALSE(platform::lease_broken(a));

  const std::string other = dir / "B.MO0";
  EXPECT_EQ(in_child([&] {
              const int fd = ::open(other.c_str(), O_WRONLY | O_NONBLOCK);
              return fd < 0 && errno == EWOULDBLOCK ? 0 : 1;
            }),
            0);
  for (int i = 0; i < 100 && !platform::lease_broken(b); ++i) ::usleep(10000);
  EXPECT_TRUE(platform::lease_broken(b));
}

// Leases LOW.MO0 in `dir` through a low descriptor and HIGH.MO0 through one
// above 1,500, lets a writer open HIGH.MO0, and gives 0 when only that lease
// was seen broken (else where it went wrong). Raises its own limit of open
// files: to be run in a child.
int lease_low_and_high(const std::string& dir) {
  constexpr int kHigh = 1500;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < kHigh + 10) return 0;
  limit.rlim_cur = kHigh + 10;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
  platform::File handle, low, high;
  if (platform::open_directory(dir, &handle) != 0) return 11;
  Lease lease = Lease::unsupported;
  if (platform::open_leased_bundle(handle, "LOW.MO0", &low, &lease) != 0 || lease != Lease::held)
    return 12;
  // Every descriptor below kHigh taken, so that the next open gets one above.
  for (int fd = 0; fd < kHigh;) {
    fd = ::dup(0);
    if (fd < 0) return 13;
  }
  if (platform::open_leased_bundle(handle, "HIGH.MO0", &high, &lease) != 0 || lease != Lease::held)
    return 14;
  const std::string high_path = dir + "/HIGH.MO0";
  if (in_child([&] { return ::open(high_path.c_str(), O_WRONLY) >= 0 ? 0 : 1; }) != 0) return 15;
  for (int i = 0; i < 100 && !platform::lease_broken(high); ++i) ::usleep(10000);
  if (!platform::lease_broken(high)) return 16;
  return platform::lease_broken(low) ? 17 : 0;
}

// A run with many files open leases through high descriptors as well as
// low ones (the table keeps the two apart), and a writer breaks only the
// lease of the file it opens.
TEST(LeaseTest, HighDescriptorsAreLeasedAndTheirBreaksSeen) {
  TempDir dir;
  write_file(dir / "LOW.MO0", "low");
  write_file(dir / "HIGH.MO0", "high");
  EXPECT_EQ(in_child([&] { return lease_low_and_high(dir.path()); }), 0);
}

// Only the file's owner (or a process with CAP_LEASE) may lease it: a
// service that runs as its own user cannot lease a mailer's bundles, and
// says so. The part that needs another user runs as nobody.
TEST(LeaseTest, AnotherUsersFileCannotBeLeasedWithoutTheRight) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  write_file(dir / "ROOTS.MO0", "root's");
  write_file(dir / "OWN.MO0", "nobody's");
  ASSERT_EQ(::chmod((dir / "ROOTS.MO0").c_str(), 0644), 0);
  ASSERT_EQ(::chown((dir / "OWN.MO0").c_str(), kNobody, kNobody), 0);
  const std::string& path = dir.path();
  const int code = in_child([&] {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 10;
    platform::File handle, roots, own;
    if (platform::open_directory(path, &handle) != 0) return 11;
    Lease lease = Lease::held;
    if (platform::open_leased_bundle(handle, "ROOTS.MO0", &roots, &lease) != 0) return 12;
    if (lease != Lease::refused) return 13;
    if (platform::open_leased_bundle(handle, "OWN.MO0", &own, &lease) != 0) return 14;
    return lease == Lease::held ? 0 : 15;
  });
  EXPECT_EQ(code, 0);
}

TEST(LeaseTest, AFilesystemWithoutLeasesSaysSo) {
  platform::File proc;
  ASSERT_EQ(platform::open_directory("/proc/self", &proc), 0);
  platform::File status;
  Lease lease = Lease::held;
  ASSERT_EQ(platform::open_leased_bundle(proc, "status", &status, &lease), 0);
  EXPECT_EQ(lease, Lease::unsupported);
}

// A lease is granted on FUSE too, yet a writer through another view of the
// same files (the directory below) never breaks it: such filesystems are
// told by their type.
TEST(LeaseTest, AViewThatMissesWritersIsToldByItsType) {
  TempDir below;
  FuseMount fuse(below.path());
  if (!fuse.mounted()) GTEST_SKIP() << fuse.error();
  TempDir disk;
  TmpfsMount tmpfs("size=1m");
  struct Case {
    std::string dir;
    bool sees;
    std::string type;
  };
  std::vector<Case> cases = {{disk.path(), true, ""}, {fuse.path(), false, "FUSE"}};
  if (tmpfs.mounted()) cases.push_back({tmpfs.path(), true, ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    platform::File dir;
    ASSERT_EQ(platform::open_directory(c.dir, &dir), 0);
    bool sees = !c.sees;
    std::string type = "?";
    ASSERT_EQ(platform::lease_sees_every_writer(dir, &sees, &type), 0);
    EXPECT_EQ(sees, c.sees);
    EXPECT_EQ(type, c.type);
  }

  // What makes it so: the lease through the view stands while a writer
  // writes below it.
  write_file(below / "A.MO0", "first part");
  platform::File a;
  ASSERT_EQ(lease_of(fuse.path(), "A.MO0", &a), Lease::held);
  testing_support::append_file(below / "A.MO0", " and more");
  EXPECT_FALSE(platform::lease_broken(a));
  ASSERT_EQ(a.close(), 0);
}

}  // namespace
