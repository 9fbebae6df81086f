/*
 * Wraps the system's file calls, keeping their convention of a negative result with the reason in
 * errno. The wrappers consult injected, which counts down the faults planned through fail_nth_call
 * and can make a chosen call fail. A file can be created nameless by open_unnamed_file, written,
 * and then given its name by link_open_file. File owns one descriptor and closes it on destruction
 * unless release has handed it over.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {
namespace {

struct Fault {
  IoOp op;
  int countdown;
  int error;
};

std::vector<Fault>& faults() {
  static std::vector<Fault> planned;
  return planned;
}

// True when a planned fault hits this call; errno is then set.
bool injected(IoOp op) {
  for (auto it = faults().begin(); it != faults().end(); ++it) {
    if (it->op != op) continue;
    // With a countdown of 3, two calls of this kind pass (leaving 2, then 1) and the third fails.
    // The fault is then erased, so it strikes once.
    if (--it->countdown > 0) continue;
    errno = it->error;
    faults().erase(it);
    return true;
  }
  return false;
}

}  // namespace

int open_file(const std::string& path, int flags, mode_t mode) {
  if (injected(IoOp::kOpen)) return -1;
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t read_file(int fd, void* buffer, std::size_t count) {
  if (injected(IoOp::kRead)) return -1;
  ssize_t n;
  do n = ::read(fd, buffer, count);
  while (n < 0 && errno == EINTR);
  return n;
}

ssize_t write_file(int fd, const void* buffer, std::size_t count) {
  if (injected(IoOp::kWrite)) return -1;
  // A signal before any byte moved is retried; a short count is returned as it is, for the caller
  // to continue from.
  ssize_t n;
  do n = ::write(fd, buffer, count);
  while (n < 0 && errno == EINTR);
  return n;
}

int sync_file(int fd) {
  if (injected(IoOp::kSync)) return -1;
  return ::fsync(fd);
}

int close_file(int fd) {
  if (injected(IoOp::kClose)) {
    const int error = errno;
    ::close(fd);  // the descriptor must not leak even when the close "fails"
    errno = error;
    return -1;
  }
  return ::close(fd);
}

int rename_no_replace(const std::string& from, const std::string& to) {
  if (injected(IoOp::kRename)) return -1;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // The filesystem cannot rename without replacing: a hard link refuses an
  // existing name just the same.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  // If the old name cannot go, the new one is taken back, so that a failure leaves the file under
  // its old name alone. The errno of the first failure is kept across the cleanup.
  if (::unlink(from.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return -1;
  }
  return 0;
}

int unlink_file(const std::string& path) {
  if (injected(IoOp::kUnlink)) return -1;
  return ::unlink(path.c_str());
}

int stat_entry(const std::string& path, struct stat* info) {
  if (injected(IoOp::kStat)) return -1;
  return ::lstat(path.c_str(), info);
}

int sync_directory(const std::string& directory, int fd_in_it) {
  const int fd = open_file(directory.empty() ? "." : directory, O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    // A directory that may be written but not read cannot be opened for fsync; syncfs through a
    // file inside it flushes the whole filesystem instead.
    if (errno != EACCES || fd_in_it < 0) return -1;
    if (injected(IoOp::kSync)) return -1;
    return ::syncfs(fd_in_it);
  }
  const int result = sync_file(fd);
  const int error = errno;
  ::close(fd);
  errno = error;
  return result;
}

namespace {

// An unnamed file is named through its /proc entry, which any user may link.
std::string proc_path(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

int open_unnamed_file(const std::string& directory, mode_t mode) {
  // Without /proc the file could never be named later by link_open_file, so it is refused before
  // anything is written.
  if (::access("/proc/self/fd", X_OK) != 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int fd = open_file(directory.empty() ? "." : directory, O_TMPFILE | O_WRONLY, mode);
  // Filesystems (and kernels) without unnamed files say so in several ways.
  if (fd < 0 && (errno == EISDIR || errno == EINVAL)) errno = EOPNOTSUPP;
  return fd;
}

int link_open_file(int fd, const std::string& to) {
  if (injected(IoOp::kRename)) return -1;
  // The /proc entry is a symbolic link; the flag makes linkat follow it to the open file.
  return ::linkat(AT_FDCWD, proc_path(fd).c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

int File::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int File::close() {
  // Released first, so the destructor does not close the same number again, even when this close
  // reports an error.
  return close_file(release());
}

void fail_nth_call(IoOp op, int nth, int error) {
  faults().push_back({op, nth, error});
}

void clear_io_faults() {
  faults().clear();
}

}  // namespace platform
