// The file-system door on Linux.
//
// Sections, in order:
//   1. Helpers: descriptors and errors, status records, opening, the rename
//      that never replaces.
//   2. Directories: opening, the run's lock, listing, entries' status,
//      flushing, free space, writability.
//   3. Files: probes, bundles, copies, the log, temporaries, reading and
//      writing.
//   4. Copying: the kernel's copies and the buffered one, holes kept.
//   5. Durability: flushing a file, and many files at once.
//   6. Attributes, renames and removals.
//   7. Files other programs watch (touch_file; replace_file is written once,
//      in door_sequences.cpp).
//   8. What stands where a file is to be made.
//   9. Steps for the sequences written once (door_host.h).
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/door_host.h"
#include "platform/fault_hook.h"
#include "platform/path.h"
#include "platform/signals.h"
#include "platform/temporary.h"

namespace platform {

// ---- 1. Helpers ----

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask, as for any new file
constexpr std::size_t kCopyChunk = 8192;
constexpr std::size_t kKernelCopyChunk = 1 << 20;
constexpr long kLockRetryNs = 50'000'000;  // a waiting run starts at most this late

int fd_of(const File& file) {
  return static_cast<int>(file.native());
}

const char* or_current(const std::string& path) {
  return path.empty() ? "." : path.c_str();
}

Error last_error() {
  return errno != 0 ? errno : EIO;
}

Status status_of(const struct stat& info) {
  Status status;
  status.kind = S_ISREG(info.st_mode)   ? EntryKind::regular
                : S_ISDIR(info.st_mode) ? EntryKind::directory
                                        : EntryKind::other;
  status.size = static_cast<std::uint64_t>(info.st_size);
  status.modified_ns =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  status.changed_ns =
      static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  status.device = static_cast<std::uint64_t>(info.st_dev);
  status.inode = static_cast<std::uint64_t>(info.st_ino);
  status.links = static_cast<std::uint64_t>(info.st_nlink);
  return status;
}

Error open_at(int dir_fd, const std::string& name, int flags, const std::string& path, File* file) {
  if (Error e = check_fault(Op::open, path)) return e;
  int fd;
  do fd = ::openat(dir_fd, name.c_str(), flags | O_CLOEXEC, kNewFileMode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_error();
  *file = File(fd, path);
  return 0;
}

// In a world-writable sticky directory a link is followed only when it
// belongs to this user or to the directory's owner, as the kernel's
// protected-symlinks rule says: else another user could point our writes
// anywhere.
Error check_link_owner(const std::string& path) {
  struct stat link;
  if (::lstat(path.c_str(), &link) != 0) return last_error();
  if (!S_ISLNK(link.st_mode)) return 0;  // replaced meanwhile: the open will tell
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct stat dir;
  if (::stat(directory.c_str(), &dir) != 0) return last_error();
  const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  if (shared && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid) return EACCES;
  return 0;
}

// What a kernel copy says when it cannot copy between these two files at all,
// so that the next method is tried.
bool method_unavailable(Error e) {
  return e == EXDEV || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == EBADF;
}

// ... and what it says when it never can between these two filesystems.
bool method_refused_for_good(Error e) {
  return e == EXDEV || e == ENOSYS || e == EOPNOTSUPP;
}

CopyMethod fallback_of(CopyMethod method) {
  return method == CopyMethod::kernel_range ? CopyMethod::sendfile : CopyMethod::buffered;
}

// Fewer blocks than its length: the file has holes (or is compressed, which
// the data ranges then tell).
bool has_holes(const struct stat& info) {
  return static_cast<std::uint64_t>(info.st_blocks) * 512 <
         static_cast<std::uint64_t>(info.st_size);
}

// Writes all of `size` bytes; a write that takes nothing is a full disk.
Error write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) return ENOSPC;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// A rename that never replaces. The fault hook's answer stands in for the
// rename's own, so that a test can make it refuse as some filesystems do.
// `linked` says whether the hard-link fallback was tried.
Error move_name(const File& from_dir, const std::string& from, const File& to_dir,
                const std::string& to, bool* linked) {
  *linked = false;
  const std::string target = join(to_dir.path(), to);
  Error e = check_fault(Op::name, target);
  if (e == 0 &&
      ::renameat2(fd_of(from_dir), from.c_str(), fd_of(to_dir), to.c_str(), RENAME_NOREPLACE) != 0)
    e = last_error();
  if (e != EINVAL && e != ENOSYS) return e;
  // A filesystem that cannot rename without replacing: a hard link refuses an
  // existing name just the same.
  *linked = true;
  if (Error refused = check_fault(Op::link, target)) return refused;
  if (::linkat(fd_of(from_dir), from.c_str(), fd_of(to_dir), to.c_str(), 0) != 0)
    return last_error();
  Error removed = check_fault(Op::remove, join(from_dir.path(), from));
  if (removed == 0 && ::unlinkat(fd_of(from_dir), from.c_str(), 0) != 0) removed = last_error();
  if (removed != 0) {
    // The old name stays: the new one goes again, so the file has one name.
    if (check_fault(Op::remove, target) == 0) ::unlinkat(fd_of(to_dir), to.c_str(), 0);
    return removed;
  }
  return 0;
}

}  // namespace

void forget_lease(int fd);

// ---- 2. Directories ----

int File::close_native(Native native) {
  forget_lease(static_cast<int>(native));
  return ::close(static_cast<int>(native)) == 0 ? 0 : last_error();
}

Error open_directory(const std::string& path, File* dir) {
  const Error e = open_at(AT_FDCWD, or_current(path), O_RDONLY | O_DIRECTORY, path, dir);
  // A directory that may be written but not read (a drop box) can still be
  // named relative to.
  if (e == EACCES) return open_at(AT_FDCWD, or_current(path), O_PATH | O_DIRECTORY, path, dir);
  return e;
}

namespace {

Error flock_exclusive(const File& file, bool wait) {
  if (!wait) {
    int result;
    do result = ::flock(fd_of(file), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : last_error();
  }
  // A blocking flock would go on waiting after a signal that came just
  // before it. So signals come in only while the wait sleeps between tries
  // (ppoll lets them in atomically), and a stop is seen before each try.
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  Error error = 0;
  for (;;) {
    if (stop_requested()) {
      error = EINTR;
      break;
    }
    if (::flock(fd_of(file), LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error = last_error();
      break;
    }
    const timespec pause{0, kLockRetryNs};
    ::ppoll(nullptr, 0, &pause, &before);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return error;
}

}  // namespace

Error lock_directory(const File& dir, bool wait) {
  if (Error e = check_fault(Op::lock, dir.path())) return e;
  return flock_exclusive(dir, wait);
}

Error lock_file(const File& dir, const std::string& name, bool wait, File* lock) {
  const std::string path = join(dir.path(), name);
  if (Error e = check_fault(Op::lock, path)) return e;
  // Read-only is enough to lock, and lets a user who may not write an
  // existing lock file of another's share it. Non-blocking: a FIFO planted
  // under the name must not hold the open.
  for (;;) {
    File file;
    if (Error e =
            open_at(fd_of(dir), name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, path, &file))
      return e;
    struct stat status;
    if (::fstat(fd_of(file), &status) != 0) return last_error();
    if (!S_ISREG(status.st_mode)) return EINVAL;
    if (Error e = flock_exclusive(file, wait)) return e;
    // The run that held it may have removed it meanwhile: then the lock is
    // on a file nobody else will open.
    struct stat named;
    if (::fstatat(fd_of(dir), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == status.st_dev && named.st_ino == status.st_ino) {
      *lock = std::move(file);
      return 0;
    }
  }
}

void unlock_file(const File& dir, const std::string& name, File* lock) {
  if (!lock->is_open()) return;
  // Still held: whoever opened it meanwhile finds it gone once it has it.
  if (check_fault(Op::remove, join(dir.path(), name)) == 0)
    (void)::unlinkat(fd_of(dir), name.c_str(), 0);
  (void)lock->close();
}

namespace {

// Hands every entry of `dir` to `visit`, through a descriptor of its own:
// readdir moves the position it reads from.
Error visit_entries(const File& dir, const std::function<void(const dirent&)>& visit) {
  const int fd = ::openat(fd_of(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(fd), ::closedir);
  if (!stream) {
    const Error e = last_error();
    ::close(fd);
    return e;
  }
  while (const dirent* entry = ::readdir(stream.get())) visit(*entry);
  return 0;
}

}  // namespace

Error list_files(const File& dir, const std::function<bool(std::string_view)>& wanted,
                 std::vector<std::string>* names) {
  names->clear();
  if (Error e = check_fault(Op::list, dir.path())) return e;
  return visit_entries(dir, [&](const dirent& entry) {
    const std::string_view name = entry.d_name;
    // Hidden (dot) files are not found, nor . and ..
    if (name.empty() || name[0] == '.') return;
    if (entry.d_type != DT_REG && entry.d_type != DT_UNKNOWN) return;
    if (!wanted(name)) return;
    // Only a filesystem that does not say what an entry is costs a look.
    struct stat info;
    if (entry.d_type == DT_UNKNOWN &&
        (::fstatat(fd_of(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
         !S_ISREG(info.st_mode)))
      return;
    names->emplace_back(name);
  });
}

Error list_names(const File& dir, const std::function<void(std::string_view)>& each) {
  if (Error e = check_fault(Op::list, dir.path())) return e;
  return visit_entries(dir, [&](const dirent& entry) {
    const std::string_view name = entry.d_name;
    if (!name.empty() && name[0] != '.') each(name);
  });
}

Error entry_status(const File& dir, const std::string& name, Status* status) {
  *status = Status{};
  if (Error e = check_fault(Op::status, join(dir.path(), name))) return e;
  struct stat info;
  if (::fstatat(fd_of(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? 0 : last_error();
  *status = status_of(info);
  return 0;
}

Error flush_directory(const File& dir, const File* file_in_it) {
  if (Error e = check_fault(Op::flush_directory, dir.path())) return e;
  if (::fsync(fd_of(dir)) == 0) return 0;
  // Opened for naming only (a drop box): the whole filesystem is flushed
  // through a file on it instead.
  if (errno != EBADF || file_in_it == nullptr) return last_error();
  return ::syncfs(fd_of(*file_in_it)) == 0 ? 0 : last_error();
}

Error space_of(const std::string& path, Space* space) {
  *space = Space{};
  if (Error e = check_fault(Op::space, path)) return e;
  struct statvfs fs;
  if (::statvfs(or_current(path), &fs) != 0) return last_error();
  const std::uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  *space = Space{static_cast<std::uint64_t>(fs.f_bavail) * unit,
                 static_cast<std::uint64_t>(fs.f_blocks) * unit};
  if (const auto free_bytes = pretence_for(path).free_bytes) space->free_bytes = *free_bytes;
  return 0;
}

Error same_filesystem(const std::string& a, const std::string& b, bool* same) {
  *same = false;
  struct stat first, second;
  if (Error e = check_fault(Op::status, a)) return e;
  if (::stat(or_current(a), &first) != 0) return last_error();
  if (Error e = check_fault(Op::status, b)) return e;
  if (::stat(or_current(b), &second) != 0) return last_error();
  *same = first.st_dev == second.st_dev && !pretence_for(a).separate_filesystem &&
          !pretence_for(b).separate_filesystem;
  return 0;
}

Error check_directory_writable(const std::string& directory) {
  if (Error e = check_fault(Op::status, directory)) return e;
  struct stat info;
  if (::stat(or_current(directory), &info) != 0) return last_error();
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (::faccessat(AT_FDCWD, or_current(directory), W_OK | X_OK, AT_EACCESS) != 0)
    return last_error();
  return 0;
}

Error check_file_writable(const std::string& path) {
  if (Error e = check_fault(Op::status, path)) return e;
  if (::faccessat(AT_FDCWD, or_current(path), W_OK, AT_EACCESS) != 0) return last_error();
  return 0;
}

// ---- 3. Files ----

Error create_probe(const std::string& path) {
  // Never through a link; a FIFO must not hold the run up waiting for a reader.
  File probe;
  if (Error e = open_at(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK,
                        path, &probe))
    return e;
  if (Error e = probe.close()) return e;
  // A probe that cannot be deleted stays behind; the directory took a file.
  if (check_fault(Op::remove, path) == 0) ::unlink(path.c_str());
  return 0;
}

Error open_bundle(const File& dir, const std::string& name, File* file) {
  // Never through a link, never waiting on a FIFO.
  return open_at(fd_of(dir), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, join(dir.path(), name),
                 file);
}

Error open_copy(const File& dir, const std::string& name, File* file) {
  // A descriptor opened for reading is flushed as well.
  return open_bundle(dir, name, file);
}

Error open_log(const std::string& path, bool create, File* log) {
  const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | (create ? O_CREAT : 0);
  Error e = open_at(AT_FDCWD, path, flags | O_NOFOLLOW, path, log);
  if (e != ELOOP) return e;
  if (Error refused = check_link_owner(path)) return refused;
  return open_at(AT_FDCWD, path, flags, path, log);
}

Error open_log_to_read(const std::string& path, File* log) {
  return open_at(AT_FDCWD, path, O_RDONLY | O_NONBLOCK, path, log);
}

Error open_record(const File& dir, const std::string& name, bool create, File* record) {
  // Read and written by this user alone: it names the bundles under way.
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
  if (Error e = check_fault(Op::open, join(dir.path(), name))) return e;
  int fd;
  do fd = ::openat(fd_of(dir), name.c_str(), flags | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_error();
  *record = File(fd, join(dir.path(), name));
  return 0;
}

Error create_temporary(const File& dir, File* temp) {
  // Unnamed where the filesystem can: a run that dies mid-copy leaves nothing.
  // It is named later through /proc, which any user may link from.
  static const bool proc_available = ::access("/proc/self/fd", X_OK) == 0;
  if (proc_available) {
    Error e = check_fault(Op::open, join(dir.path(), "(temporary)"));
    if (e == 0) {
      int fd;
      do fd = ::openat(fd_of(dir), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
      while (fd < 0 && errno == EINTR);
      if (fd >= 0) {
        const std::string path = unnamed_temporary_path(dir);
        *temp = File(fd, path);
        temp->adopt_temporary(std::make_unique<Temporary>(fd, dir.native(), path, ""));
        return 0;
      }
      e = last_error();
    }
    if (e != EOPNOTSUPP && e != EISDIR && e != EINVAL) return e;
  }
  // Else a hidden file, which a later run removes once no run holds it.
  return create_hidden_temporary(dir, temp);
}

Error name_temporary(File& temp, const File& dir, const std::string& name) {
  const std::string hidden_path =
      temp.temporary() != nullptr ? temp.temporary()->hidden_path() : "";
  if (hidden_path.empty()) {
    if (Error e = check_fault(Op::name, join(dir.path(), name))) return e;
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_of(temp));
    if (::linkat(AT_FDCWD, proc.c_str(), fd_of(dir), name.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return last_error();
    return 0;
  }
  const std::string hidden = hidden_path.substr(hidden_path.rfind('/') + 1);
  bool linked = false;
  if (Error e = move_name(dir, hidden, dir, name, &linked)) {
    // Neither a rename that refuses to replace nor a hard link: no copy can
    // ever be named here without the risk of replacing a bundle.
    if (linked && (e == EPERM || e == EOPNOTSUPP || e == ENOSYS)) return EOPNOTSUPP;
    return e;
  }
  temp.temporary()->mark_named();
  return 0;
}

Error file_status(const File& file, Status* status) {
  *status = Status{};
  if (Error e = check_fault(Op::status, file.path())) return e;
  struct stat info;
  if (::fstat(fd_of(file), &info) != 0) return last_error();
  *status = status_of(info);
  return 0;
}

Error read_file(const File& file, void* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  if (Error e = check_fault(Op::read, file.path())) return e;
  ssize_t n;
  do n = ::read(fd_of(file), buffer, size);
  while (n < 0 && errno == EINTR);
  if (n < 0) return last_error();
  *got = static_cast<std::size_t>(n);
  return 0;
}

Error read_file_at(const File& file, std::uint64_t offset, void* buffer, std::size_t size,
                   std::size_t* got) {
  *got = 0;
  if (Error e = check_fault(Op::read, file.path())) return e;
  auto* into = static_cast<char*>(buffer);
  while (*got < size) {
    ssize_t n;
    do n = ::pread(fd_of(file), into + *got, size - *got, static_cast<off_t>(offset + *got));
    while (n < 0 && errno == EINTR);
    if (n < 0) return last_error();
    if (n == 0) break;  // the end of the file
    *got += static_cast<std::size_t>(n);
  }
  return 0;
}

Error write_file(const File& file, const void* data, std::size_t size) {
  if (Error e = check_fault(Op::write, file.path())) return e;
  return write_all(fd_of(file), static_cast<const char*>(data), size);
}

Error write_file_at(const File& file, std::uint64_t offset, const void* data, std::size_t size) {
  if (Error e = check_fault(Op::write, file.path())) return e;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_of(file), bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) return ENOSPC;
    bytes += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

Error truncate_file(const File& file, std::uint64_t length) {
  if (Error e = check_fault(Op::write, file.path())) return e;
  int r;
  do r = ::ftruncate(fd_of(file), static_cast<off_t>(length));
  while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : last_error();
}

// ---- 4. Copying ----

namespace {

// One copy under way: the method it uses and how far it got.
class Copier {
 public:
  Copier(const File& from, const File& to, CopyMethods& methods)
      : from_(from), to_(to), methods_(methods), method_(methods.next) {}

  // Byte for byte, to the source's end, or to `length` bytes, the source's
  // length when the copy began: without a call that only meets the end. A
  // source that grew meanwhile has a length its copy then lacks, which the
  // caller's look afterwards refuses.
  Error copy_whole(std::uint64_t* copied, std::uint64_t length = kToTheEnd) {
    bool ended = false;
    const Error e = copy_range(0, length, &ended);
    *copied = moved_;
    return e;
  }

  // Only the source's data ranges; the holes between them stay holes, and
  // the copy's length is set to the source's.
  Error copy_data_ranges(std::uint64_t* copied) {
    const int in = fd_of(from_);
    std::uint64_t at = 0;
    for (;;) {
      const off_t data = ::lseek(in, static_cast<off_t>(at), SEEK_DATA);
      if (data < 0 && errno == ENXIO) break;  // nothing but a hole from `at` on
      // A filesystem that cannot tell its ranges is copied whole.
      if (data < 0 && at == 0 && method_unavailable(errno)) return copy_whole(copied);
      if (data < 0) return failed(CopySide::source, last_error());
      const off_t hole = ::lseek(in, data, SEEK_HOLE);
      if (hole < 0) return failed(CopySide::source, last_error());
      bool ended = false;
      if (Error e = copy_range(static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole),
                               &ended))
        return e;
      at = to_at_;
      if (ended) break;
    }
    // The length as it is now: a source that changed meanwhile gives a
    // length the caller's check refuses.
    struct stat info;
    if (::fstat(in, &info) != 0) return failed(CopySide::source, last_error());
    const std::uint64_t length = std::max(static_cast<std::uint64_t>(info.st_size), to_at_);
    if (length > to_at_) {
      if (Error e = check_fault(Op::write, to_.path())) return failed(CopySide::destination, e);
      if (::ftruncate(fd_of(to_), static_cast<off_t>(length)) != 0)
        return failed(CopySide::destination, last_error());
    }
    *copied = length;
    return 0;
  }

  CopyMethod method() const { return method_; }
  // Which side the error returned came from.
  CopySide failed_side() const { return side_; }

 private:
  static constexpr std::uint64_t kToTheEnd = UINT64_MAX;

  // The source's bytes from `start` to `end` (or to its end, `*ended`), to
  // the same place in the copy, a chunk at a time.
  Error copy_range(std::uint64_t start, std::uint64_t end, bool* ended) {
    if (to_at_ != start) {
      if (::lseek(fd_of(to_), static_cast<off_t>(start), SEEK_SET) < 0)
        return failed(CopySide::destination, last_error());
      to_at_ = start;
    }
    off_t at = static_cast<off_t>(start);
    while (static_cast<std::uint64_t>(at) < end) {
      if (stop_requested()) return EINTR;
      if (Error e = check_fault(Op::read, from_.path())) return failed(CopySide::source, e);
      if (Error e = check_fault(Op::write, to_.path())) return failed(CopySide::destination, e);
      const auto size = static_cast<std::size_t>(
          std::min<std::uint64_t>(end - static_cast<std::uint64_t>(at), kKernelCopyChunk));
      const ssize_t n = copy_chunk(&at, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return last_error();
      if (n == 0) {
        *ended = true;
        return 0;
      }
      moved_ += static_cast<std::uint64_t>(n);
      to_at_ += static_cast<std::uint64_t>(n);
    }
    return 0;
  }

  // One chunk from `*at` in the source to the copy's position, moving `*at`
  // on: the bytes copied, 0 at the source's end, or -1 with errno. A method
  // that cannot copy between these two files says so on the first chunk,
  // and the next one copies it.
  ssize_t copy_chunk(off_t* at, std::size_t size) {
    for (;;) {
      const ssize_t n = chunk_by_method(at, size);
      if (n >= 0 || moved_ > 0 || method_ == CopyMethod::buffered || !method_unavailable(errno))
        return n;
      if (method_refused_for_good(errno) && methods_.next == method_)
        methods_.next = fallback_of(method_);
      method_ = fallback_of(method_);
    }
  }

  ssize_t chunk_by_method(off_t* at, std::size_t size) {
    const int in = fd_of(from_), out = fd_of(to_);
    ssize_t n = 0;
    switch (method_) {
      case CopyMethod::kernel_range:
        n = ::copy_file_range(in, at, out, nullptr, size, 0);
        break;
      case CopyMethod::sendfile:
        n = ::sendfile(out, in, at, size);
        break;
      case CopyMethod::buffered:
        return buffered_chunk(at, size);
    }
    if (n >= 0 || errno == EINTR) return n;
    // A method that cannot copy these files at all is for copy_chunk to
    // replace; any other failure of the kernel's copy does not say which
    // side failed: the chunk is asked again through the buffer, which does
    // (and which copies it, when the failure has passed).
    if (moved_ == 0 && method_unavailable(errno)) return n;
    return buffered_chunk(at, size);
  }

  ssize_t buffered_chunk(off_t* at, std::size_t size) {
    ssize_t n;
    do n = ::pread(fd_of(from_), buffer_.data(), std::min(size, buffer_.size()), *at);
    while (n < 0 && errno == EINTR);
    if (n < 0) side_ = CopySide::source;
    if (n <= 0) return n;
    if (Error e = write_all(fd_of(to_), buffer_.data(), static_cast<std::size_t>(n))) {
      side_ = CopySide::destination;
      errno = e;
      return -1;
    }
    *at += n;
    return n;
  }

  Error failed(CopySide side, Error e) {
    side_ = side;
    return e;
  }

  const File& from_;
  const File& to_;
  CopyMethods& methods_;
  CopyMethod method_;
  std::uint64_t moved_ = 0;  // bytes copied, by any method
  std::uint64_t to_at_ = 0;  // the copy's file position
  CopySide side_ = CopySide::none;
  std::array<char, kCopyChunk> buffer_;
};

}  // namespace

Error copy_data(const File& from, const File& to, CopyMethods* methods, std::uint64_t* copied,
                CopySide* failed) {
  *copied = 0;
  *failed = CopySide::none;
  struct stat info;
  if (::fstat(fd_of(from), &info) != 0) {
    *failed = CopySide::source;
    return last_error();
  }
  Copier copier(from, to, *methods);
  const Error e = has_holes(info)
                      ? copier.copy_data_ranges(copied)
                      : copier.copy_whole(copied, static_cast<std::uint64_t>(info.st_size));
  methods->used = copier.method();
  if (e != 0 && e != EINTR) *failed = copier.failed_side();
  return e;
}

Error start_writeback(const File& file) {
  if (Error e = check_fault(Op::writeback, file.path())) return e;
  // Only a hint: a filesystem that cannot start it early flushes it later.
  ::sync_file_range(fd_of(file), 0, 0, SYNC_FILE_RANGE_WRITE);
  return 0;
}

// ---- 5. Durability ----

Error flush_file(const File& file) {
  if (Error e = check_fault(Op::flush, file.path())) return e;
  return ::fsync(fd_of(file)) == 0 ? 0 : last_error();
}

namespace {

FlushKind flush_kind_of(const File& file) {
  const FlushKind pretended = pretence_for(file.path()).flush;
  if (pretended != FlushKind::as_the_system_says) return pretended;
  struct statfs fs;
  if (::fstatfs(fd_of(file), &fs) != 0) return FlushKind::each_file;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      return FlushKind::whole_filesystem;
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
      return FlushKind::none_needed;
    default:
      return FlushKind::each_file;
  }
}

}  // namespace

namespace {

// fsyncs each of `files` on `threads` threads at once: on a filesystem that
// flushes each file on its own (NFS, FUSE) the flushes overlap as the
// copies did. The first error in the order of `files`.
Error flush_each_at_once(const std::vector<const File*>& files, unsigned threads) {
  std::vector<Error> errors(files.size(), 0);
  std::atomic<std::size_t> next = 0;
  const auto flush_next = [&] {
    for (std::size_t i; (i = next++) < files.size();)
      if (::fsync(fd_of(*files[i])) != 0) errors[i] = errno;
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < std::min<std::size_t>(threads, files.size()); ++t)
    helpers.emplace_back(flush_next);
  flush_next();
  for (std::thread& helper : helpers) helper.join();
  for (const Error e : errors)
    if (e != 0) return e;
  return 0;
}

}  // namespace

Error flush_files(const std::vector<const File*>& files, unsigned threads) {
  for (const File* file : files)
    if (Error e = check_fault(Op::flush, file->path())) return e;
  std::vector<dev_t> flushed;      // the filesystems flushed whole so far
  std::vector<const File*> alone;  // the files to flush each on its own, with threads
  // How each filesystem is flushed, asked once for all its files.
  std::vector<std::pair<dev_t, FlushKind>> kinds;
  for (const File* file : files) {
    struct stat info;
    if (::fstat(fd_of(*file), &info) != 0) return last_error();
    auto kind = std::find_if(kinds.begin(), kinds.end(),
                             [&](const auto& known) { return known.first == info.st_dev; });
    if (kind == kinds.end()) kind = kinds.insert(kinds.end(), {info.st_dev, flush_kind_of(*file)});
    switch (kind->second) {
      case FlushKind::none_needed:
        break;
      case FlushKind::whole_filesystem: {
        if (std::find(flushed.begin(), flushed.end(), info.st_dev) != flushed.end()) break;
        if (::syncfs(fd_of(*file)) != 0) return last_error();
        flushed.push_back(info.st_dev);
        break;
      }
      case FlushKind::as_the_system_says:
      case FlushKind::each_file:
        if (threads > 1) {
          alone.push_back(file);
        } else if (::fsync(fd_of(*file)) != 0) {
          return last_error();
        }
        break;
    }
  }
  return alone.empty() ? 0 : flush_each_at_once(alone, threads);
}

// ---- 6. Attributes, renames and removals ----

Error copy_attributes(const File& from, const File& to) {
  if (Error e = check_fault(Op::attributes, to.path())) return e;
  struct stat source, copy;
  if (::fstat(fd_of(from), &source) != 0 || ::fstat(fd_of(to), &copy) != 0) return last_error();
  // Only a privileged process may give a file away; anyone else keeps the
  // copy as its own, which is no failure.
  if ((source.st_uid != copy.st_uid || source.st_gid != copy.st_gid) &&
      ::fchown(fd_of(to), source.st_uid, source.st_gid) != 0 && errno != EPERM)
    return last_error();
  // A filesystem that keeps no modes or times of its own (FAT) refuses them:
  // the copy is whole all the same.
  const auto kept = [](int result) {
    return result == 0 || errno == EPERM || errno == EOPNOTSUPP || errno == ENOTSUP;
  };
  if (!kept(::fchmod(fd_of(to), source.st_mode & 01777))) return last_error();
  const timespec times[2] = {source.st_atim, source.st_mtim};
  if (!kept(::futimens(fd_of(to), times))) return last_error();
  return 0;
}

Error rename_entry(const File& from_dir, const std::string& from, const File& to_dir,
                   const std::string& to) {
  bool linked = false;
  return move_name(from_dir, from, to_dir, to, &linked);
}

Error remove_entry(const File& dir, const std::string& name) {
  if (Error e = check_fault(Op::remove, join(dir.path(), name))) return e;
  return ::unlinkat(fd_of(dir), name.c_str(), 0) == 0 ? 0 : last_error();
}

// ---- 7. Files other programs watch ----

Error touch_file(const std::string& path) {
  if (Error e = check_fault(Op::write, path)) return e;
  // Its times first: a flag file that is there may belong to another user
  // who lets this one write it. Else it is made, unless it came meanwhile.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0) return 0;
    if (errno != ENOENT) return last_error();
    File flag;
    const Error e =
        open_at(AT_FDCWD, path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, path, &flag);
    if (e != EEXIST) return e != 0 ? e : flag.close();
  }
  return EEXIST;
}

// ---- 8. What stands where a file is to be made ----

// Read leases. The break's signal (SIGIO, as the lease's owner is this
// process) says neither which lease broke nor on which thread it lands, so
// the handler looks at every lease held (a fixed table a handler may
// touch): the one whose lease the system now wants gone is let go and
// marked broken. One fcntl per bundle, none for F_SETSIG.

namespace {

// Far more than a run holds open at once. A descriptor below kLeaseSlots
// has the slot of its number, found without a search (a lease is looked up
// at every close); the higher ones share the rest.
constexpr std::size_t kLeaseSlots = 1024;
constexpr std::size_t kAllLeaseSlots = 2 * kLeaseSlots;

struct LeaseSlot {
  std::atomic<int> fd{-1};
  std::atomic<bool> broken{false};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Constant-initialised: the handler may run before any lease is taken.
LeaseSlot lease_slots[kAllLeaseSlots];
// Whether a lease was ever taken: until then a close has no table to look at.
std::atomic<bool> leases_taken{false};

extern "C" void on_lease_break(int) {
  const int saved = errno;
  for (LeaseSlot& slot : lease_slots) {
    const int fd = slot.fd.load();
    // A lease being broken reads as the type it is to become: none.
    if (fd < 0 || ::fcntl(fd, F_GETLEASE) != F_UNLCK) continue;
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    slot.broken.store(true);
  }
  errno = saved;
}

void catch_lease_breaks() {
  static const bool caught = [] {
    struct sigaction action {};
    action.sa_handler = on_lease_break;
    sigemptyset(&action.sa_mask);
    // Whatever the break interrupts goes on: it is no stop.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGIO, &action, nullptr) == 0;
  }();
  (void)caught;
}

LeaseSlot* lease_slot_of(int fd) {
  if (fd < 0) return nullptr;
  if (static_cast<std::size_t>(fd) < kLeaseSlots)
    return lease_slots[fd].fd.load() == fd ? &lease_slots[fd] : nullptr;
  for (std::size_t i = kLeaseSlots; i < kAllLeaseSlots; ++i)
    if (lease_slots[i].fd.load() == fd) return &lease_slots[i];
  return nullptr;
}

// The slot `fd` takes: its own below kLeaseSlots, else a free one of the
// rest; null when none is free.
LeaseSlot* free_lease_slot(int fd) {
  if (fd < 0) return nullptr;
  if (static_cast<std::size_t>(fd) < kLeaseSlots) {
    lease_slots[fd].fd.store(fd);
    return &lease_slots[fd];
  }
  for (std::size_t i = kLeaseSlots; i < kAllLeaseSlots; ++i) {
    int free = -1;
    if (lease_slots[i].fd.compare_exchange_strong(free, fd)) return &lease_slots[i];
  }
  return nullptr;
}

// Filesystems whose files are also reached past this kernel's view of them.
const char* unseen_writers_filesystem(unsigned long type) {
  switch (type) {
    case FUSE_SUPER_MAGIC:
      return "FUSE";
    case NFS_SUPER_MAGIC:
      return "NFS";
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
      return "SMB/CIFS";
    case V9FS_MAGIC:
      return "9P";
    case CEPH_SUPER_MAGIC:
      return "Ceph";
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
      return "AFS";
    case CODA_SUPER_MAGIC:
      return "Coda";
    case OVERLAYFS_SUPER_MAGIC:
      return "overlayfs";
    case ECRYPTFS_SUPER_MAGIC:
      return "eCryptfs";
    default:
      return nullptr;
  }
}

}  // namespace

void forget_lease(int fd) {
  // Before the close: the number may be given to another file at once.
  if (!leases_taken.load(std::memory_order_relaxed)) return;
  if (LeaseSlot* slot = lease_slot_of(fd)) slot->fd.store(-1);
}

Error lease_bundle(const File& bundle, Lease* lease) {
  *lease = Lease::unsupported;
  const int fd = fd_of(bundle);
  catch_lease_breaks();
  leases_taken.store(true);
  // In the table before the lease is asked: a break may come at once.
  LeaseSlot* slot = lease_slot_of(fd);
  if (slot == nullptr) slot = free_lease_slot(fd);
  if (slot == nullptr) return EMFILE;
  slot->broken.store(false);
  Error e = check_fault(Op::lease, bundle.path());
  if (e == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) e = last_error();
  if (e != 0) slot->fd.store(-1);
  return lease_of(e, lease);
}

bool lease_broken(const File& bundle) {
  const LeaseSlot* slot = lease_slot_of(fd_of(bundle));
  return slot != nullptr && slot->broken.load();
}

Error open_leased_bundle(const File& dir, const std::string& name, File* file, Lease* lease) {
  *lease = Lease::unsupported;
  if (Error e = open_bundle(dir, name, file)) return e;
  const Error e = lease_bundle(*file, lease);
  if (e != 0 || *lease == Lease::writer_open) (void)file->close();
  return e;
}

Error lease_sees_every_writer(const File& dir, bool* sees, std::string* filesystem) {
  *sees = true;
  filesystem->clear();
  if (Error e = check_fault(Op::status, dir.path())) return e;
  struct statfs fs;
  if (::fstatfs(fd_of(dir), &fs) != 0) return last_error();
  if (const char* type = unseen_writers_filesystem(static_cast<unsigned long>(fs.f_type))) {
    *sees = false;
    *filesystem = type;
  }
  return 0;
}

Obstacle obstacle_at(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return Obstacle::none;
  if (S_ISLNK(info.st_mode)) return Obstacle::link;
  if (S_ISDIR(info.st_mode)) return Obstacle::directory;
  if (!S_ISREG(info.st_mode)) return Obstacle::special;
  return info.st_uid == ::geteuid() ? Obstacle::none : Obstacle::foreign_owner;
}

// ---- 9. Steps for the sequences written once (door_host.h) ----

namespace host {

unsigned long process_id() {
  return static_cast<unsigned long>(::getpid());
}

std::size_t name_start(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

namespace {

// A new file `name` in the directory `dir_fd`, locked at once: a cleaning
// run that took the lock first, in the moment between the creation and the
// lock, removes the file, and another name is to be tried (EEXIST). A
// filesystem without locks has no cleaning run either.
Error create_locked_at(int dir_fd, const std::string& name, const std::string& path, File* file) {
  int fd;
  do
    fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  kNewFileMode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_error();
  File created(fd, path);
  const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  struct stat opened, named;
  if (taken || ::fstat(fd, &opened) != 0 ||
      ::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      opened.st_ino != named.st_ino)
    return EEXIST;
  *file = std::move(created);
  return 0;
}

}  // namespace

Error create_held_file(const std::string& path, File* file) {
  return create_locked_at(AT_FDCWD, path, path, file);
}

// The descriptor stays open, and with it the lock, until the name is given.
Error replace_name_held(File& file, const std::string& to) {
  return ::rename(file.path().c_str(), to.c_str()) == 0 ? 0 : last_error();
}

void remove_file(const std::string& path) {
  ::unlink(path.c_str());
}

Error create_hidden_file(const File& dir, const std::string& name, File* temp) {
  return create_locked_at(fd_of(dir), name, join(dir.path(), name), temp);
}

Error list_hidden_entries(const File& dir, std::vector<std::string>* names) {
  names->clear();
  return visit_entries(dir, [&](const dirent& entry) {
    if (entry.d_name[0] == '.') names->emplace_back(entry.d_name);
  });
}

bool take_unheld_file(const File& dir, const std::string& name, File* file, std::uint64_t* size) {
  int fd;
  do fd = ::openat(fd_of(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  *file = File(fd, join(dir.path(), name));
  // A lock that cannot be taken is a run that is still copying into it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  // Still the file that was locked under that name, and a plain one.
  struct stat locked, named;
  if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode) ||
      ::fstatat(fd_of(dir), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      locked.st_ino != named.st_ino || locked.st_dev != named.st_dev)
    return false;
  *size = static_cast<std::uint64_t>(locked.st_size);
  return true;
}

}  // namespace host

}  // namespace platform
