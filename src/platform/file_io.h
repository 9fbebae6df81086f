// Everything the program asks of the file system, in its own terms. One
// implementation per host (posix/, win32/) is chosen by the build. Every call
// returns 0 or the system's error number (errno values on every host), and
// every call passes the fault hook first, so a test can fail or crash any one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace platform {

using Error = int;  // 0, or the system's error number

enum class EntryKind : std::uint8_t { missing, regular, directory, other };

struct Status {
  EntryKind kind = EntryKind::missing;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::uint64_t device = 0;  // with `inode`, which file this is
  std::uint64_t inode = 0;
};

struct Space {
  std::uint64_t free_bytes = 0;  // available to an unprivileged user
  std::uint64_t total_bytes = 0;
};

// Directories: opened once, then named relative to.
[[nodiscard]] Error open_directory(const std::string& path, File* dir);
// An exclusive lock held until `dir` is closed. Without `wait`, EWOULDBLOCK
// when another holds it; with it, waits until it is free, or EINTR once a
// signal asks the program to stop.
[[nodiscard]] Error lock_directory(const File& dir, bool wait);
// The names of ordinary files that `wanted` accepts, in the directory's order;
// told from the directory listing itself where it can, so a caller asks
// entry_status of the ones it takes.
[[nodiscard]] Error list_files(const File& dir, const std::function<bool(std::string_view)>& wanted,
                               std::vector<std::string>* names);
[[nodiscard]] Error entry_status(const File& dir, const std::string& name, Status* status);
// A directory opened for naming only (written, not read) is flushed with the
// whole filesystem, through `file_in_it` when one is given.
[[nodiscard]] Error flush_directory(const File& dir, const File* file_in_it = nullptr);
[[nodiscard]] Error space_of(const std::string& path, Space* space);
[[nodiscard]] Error same_filesystem(const std::string& a, const std::string& b, bool* same);

// Files.
[[nodiscard]] Error create_probe(const std::string& path);  // create or empty, close, delete
[[nodiscard]] Error open_bundle(const File& dir, const std::string& name, File* file);
[[nodiscard]] Error open_log(const std::string& path, bool create, File* log);  // appends
[[nodiscard]] Error create_temporary(const File& dir, File* temp);  // no bundle name until named
[[nodiscard]] Error name_temporary(File& temp, const File& dir, const std::string& name);
[[nodiscard]] Error file_status(const File& file, Status* status);
[[nodiscard]] Error read_file(const File& file, void* buffer, std::size_t size, std::size_t* got);
[[nodiscard]] Error write_file(const File& file, const void* data,
                               std::size_t size);  // all or error
// All of `from`, from its start to its end, into the empty `to`; where the
// host can, a sparse file's holes stay holes, given by the copy's length. `copied` is that
// length (holes included). Stops with EINTR when a signal asked the program
// to stop, checked between chunks.
[[nodiscard]] Error copy_data(const File& from, const File& to, std::uint64_t* copied);

// How copy_data moves the bytes: in the kernel from file to file, in the
// kernel through its page cache (sendfile), or through a buffer. The run
// keeps one CopyMethods for its copies: each starts with `next`, and a method
// the kernel refuses between the two filesystems is not asked again (the
// run's copies all go between the same two directories). `used` tells which
// method made the last copy. Without one, each copy starts with the first.
enum class CopyMethod : std::uint8_t { kernel_range, sendfile, buffered };
struct CopyMethods {
  CopyMethod next = CopyMethod::kernel_range;
  CopyMethod used = CopyMethod::kernel_range;
};
[[nodiscard]] Error copy_data(const File& from, const File& to, CopyMethods* methods,
                              std::uint64_t* copied);
[[nodiscard]] Error start_writeback(const File& file);
[[nodiscard]] Error flush_file(const File& file);
[[nodiscard]] Error flush_filesystem(const File& file_on_it);
[[nodiscard]] Error rename_entry(const File& from_dir, const std::string& from, const File& to_dir,
                                 const std::string& to);  // never replaces: EEXIST
[[nodiscard]] Error remove_entry(const File& dir, const std::string& name);
void discard_temporary(File& temp);  // closes it; a named fallback file is removed

}  // namespace platform
