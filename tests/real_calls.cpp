// Definitions of the C library's calls that this program's own code binds
// to, before the C library's. Each makes the same system call and tells the
// observer. This file must not see the C library's declarations of them (so
// no <unistd.h>, <stdio.h> or <sys/sendfile.h>): they differ in exception
// specifications, which C++ does not allow in a redeclaration.
#include "real_calls.h"

#include <sys/syscall.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>

extern "C" long syscall(long number, ...);

namespace testing_support {
namespace {

// Read by every thread that makes one of these calls.
std::atomic<RealCallObserver> observer = nullptr;
std::atomic<RealCallFault> fault = nullptr;

long tell(long result, RealCall call, int fd, const char* name = nullptr) {
  if (result < 0) return result;
  if (const RealCallObserver current = observer.load()) current(call, fd, name);
  return result;
}

}  // namespace

void observe_real_calls(RealCallObserver installed) {
  observer.store(installed);
}

void fail_real_calls(RealCallFault installed) {
  fault.store(installed);
}

// The flush as the system makes it, unless the test's fault fails it.
long flush(long number, RealCall call, int fd) {
  if (const RealCallFault current = fault.load())
    if (const int e = current(call, fd)) {
      errno = e;
      return -1;
    }
  return tell(syscall(number, fd), call, fd);
}

}  // namespace testing_support

using testing_support::flush;
using testing_support::RealCall;
using testing_support::tell;

extern "C" {

ssize_t write(int fd, const void* bytes, size_t size) {
  const long n = syscall(SYS_write, fd, bytes, size);
  return n > 0 ? tell(n, RealCall::data, fd) : n;
}

ssize_t copy_file_range(int in, loff_t* in_offset, int out, loff_t* out_offset, size_t size,
                        unsigned flags) {
  const long n = syscall(SYS_copy_file_range, in, in_offset, out, out_offset, size, flags);
  return n > 0 ? tell(n, RealCall::data, out) : n;
}

ssize_t sendfile(int out, int in, off_t* offset, size_t size) {
  const long n = syscall(SYS_sendfile, out, in, offset, size);
  return n > 0 ? tell(n, RealCall::data, out) : n;
}

int fsync(int fd) {
  return static_cast<int>(flush(SYS_fsync, RealCall::flush, fd));
}

int fdatasync(int fd) {
  return static_cast<int>(flush(SYS_fdatasync, RealCall::flush, fd));
}

int syncfs(int fd) {
  return static_cast<int>(flush(SYS_syncfs, RealCall::filesystem_flush, fd));
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  return static_cast<int>(
      tell(syscall(SYS_linkat, from_dir, from, to_dir, to, flags), RealCall::named, to_dir, to));
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  return static_cast<int>(
      tell(syscall(SYS_renameat2, from_dir, from, to_dir, to, flags), RealCall::named, to_dir, to));
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return renameat2(from_dir, from, to_dir, to, 0);
}

int unlinkat(int dir, const char* name, int flags) {
  if (const testing_support::RealCallObserver current = testing_support::observer.load())
    current(RealCall::removing, dir, name);
  return static_cast<int>(syscall(SYS_unlinkat, dir, name, flags));
}

}  // extern "C"
