// Every file-system call of the program goes through here, so that a test can
// make the Nth call of one kind fail with a chosen error. The calls behave as
// their system counterparts: -1 (or a short count) and errno on failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace platform {

enum class IoOp { kOpen, kRead, kWrite, kSync, kClose, kRename, kUnlink, kStat };

int open_file(const std::string& path, int flags, mode_t mode = 0);
ssize_t read_file(int fd, void* buffer, std::size_t count);
ssize_t write_file(int fd, const void* buffer, std::size_t count);
int sync_file(int fd);
int close_file(int fd);
// Gives a file a new name on the same filesystem, never replacing an existing
// one: -1 with EEXIST when `to` exists, EXDEV across filesystems.
int rename_no_replace(const std::string& from, const std::string& to);
int unlink_file(const std::string& path);
// lstat: the entry itself, never what a link points to.
int stat_entry(const std::string& path, struct stat* info);
// Flushes a directory's entries to disk; `directory` may be "" for ".". A
// directory that may be written but not read (a drop box) cannot be opened for
// that: then the whole filesystem is flushed through `fd_in_it`, an open file
// on it, when one is given.
int sync_directory(const std::string& directory, int fd_in_it = -1);

// Opens a new file without a name in `directory` ("" for "."), to be named
// with link_open_file once it is complete: if the program dies first, the
// file is gone with it. -1 with EOPNOTSUPP where that cannot be done.
int open_unnamed_file(const std::string& directory, mode_t mode);
// Gives an unnamed file its name, never replacing an existing one (EEXIST).
int link_open_file(int fd, const std::string& to);

// An open file descriptor that is closed when it goes out of scope. A close
// whose result matters is made with close(), which reports it.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&& other) noexcept;
  ~File();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release();
  // 0, or -1 with errno; the descriptor is gone either way. Closing a File
  // that is not open does nothing.
  int close();

 private:
  int fd_ = -1;
};

// Test seam: the `nth` call of `op` from now on (1 = the next one) fails with
// `error`, without reaching the system.
void fail_nth_call(IoOp op, int nth, int error);
void clear_io_faults();

}  // namespace platform
