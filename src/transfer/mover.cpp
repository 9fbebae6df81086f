#include "transfer/mover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/console.h"
#include "platform/file_io.h"
#include "transfer/activity_log.h"
#include "transfer/survey.h"

namespace transfer {
namespace {

constexpr const char* kSourceOpenFailed = "Unable to Open Source File";
constexpr const char* kDestOpenFailed = "Unable to Open Destination File";
constexpr mode_t kBundleMode = 0666;  // narrowed by the umask
constexpr int kTempAttempts = 100;

// Opens the bundle without following a link or blocking on a FIFO, and makes
// sure it is still a plain file.
platform::File open_source(const std::string& path, int* error) {
  platform::File source(platform::open_file(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (!source.is_open()) {
    *error = errno;
    return source;
  }
  struct stat info;
  if (fstat(source.fd(), &info) != 0) {
    *error = errno;
    return platform::File();
  }
  if (!S_ISREG(info.st_mode)) {
    *error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return platform::File();
  }
  return source;
}

// The file a bundle is copied into before it gets its name: unnamed where
// the filesystem can do that, so that a run killed mid-copy leaves nothing
// behind; else a hidden file, which no bundle mask matches.
struct Temporary {
  platform::File file;
  std::string path;  // empty for an unnamed file
};

Temporary create_temporary(const std::string& dest_dir, int* error) {
  Temporary temp;
  temp.file = platform::File(platform::open_unnamed_file(dest_dir, kBundleMode));
  if (temp.file.is_open()) return temp;
  *error = errno;
  if (errno != EOPNOTSUPP) return temp;
  static unsigned counter = 0;
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    temp.path = dest_dir + ".quotamov-" + std::to_string(getpid()) + "-" +
                std::to_string(++counter) + ".tmp";
    temp.file = platform::File(
        platform::open_file(temp.path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kBundleMode));
    if (temp.file.is_open()) return temp;
    *error = errno;
    if (errno != EEXIST) break;
  }
  temp.path.clear();
  return temp;
}

// Gives the complete copy the bundle's name, never replacing a file.
int name_temporary(const Temporary& temp, const std::string& dest_path) {
  return temp.path.empty() ? platform::link_open_file(temp.file.fd(), dest_path)
                           : platform::rename_no_replace(temp.path, dest_path);
}

// Writes all of `count` bytes; a write that takes nothing is a full disk.
bool write_all(int fd, const char* data, std::size_t count, int* error) {
  while (count > 0) {
    const ssize_t n = platform::write_file(fd, data, count);
    if (n < 0) {
      *error = errno;
      return false;
    }
    if (n == 0) {
      *error = ENOSPC;
      return false;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the open source into the open temporary file and flushes it to disk.
// 0 on success, else the errno of the call that failed.
int copy_data(const platform::File& source, const platform::File& temp) {
  std::array<char, kCopyChunk> buffer;
  for (;;) {
    const ssize_t n = platform::read_file(source.fd(), buffer.data(), buffer.size());
    if (n < 0) return errno;
    if (n == 0) break;
    int error = 0;
    if (!write_all(temp.fd(), buffer.data(), static_cast<std::size_t>(n), &error)) return error;
  }
  if (platform::sync_file(temp.fd()) != 0) return errno;
  return 0;
}

// Only a plain file is renamed: a link or FIFO put under the bundle's name
// after the search goes to the copy, which refuses it as not the bundle.
bool is_plain_file(const std::string& path) {
  struct stat entry;
  return platform::stat_entry(path, &entry) == 0 && S_ISREG(entry.st_mode);
}

Outcome copy_bundle(const std::string& source_path, const std::string& dest_path,
                    const std::string& dest_dir) {
  int error = 0;
  platform::File source = open_source(source_path, &error);
  if (!source.is_open()) return Failure{kSourceOpenFailed, error};

  // The destination must not hold the name yet: neither another bundle
  // waiting there nor, with one directory given twice, the source itself.
  struct stat existing;
  if (platform::stat_entry(dest_path, &existing) == 0) return Failure{kDestOpenFailed, EEXIST};
  if (errno != ENOENT) return Failure{kDestOpenFailed, errno};

  Temporary temp = create_temporary(dest_dir, &error);
  if (!temp.file.is_open()) return Failure{kDestOpenFailed, error};

  error = copy_data(source, temp.file);
  bool named = false;
  if (error == 0) {
    source.close();
    if (name_temporary(temp, dest_path) == 0) {
      named = true;
    } else if (errno == EEXIST) {
      // Taken while the copy ran: as if the destination could not be opened.
      if (!temp.path.empty()) platform::unlink_file(temp.path);
      return Failure{kDestOpenFailed, EEXIST};
    } else {
      error = errno;
    }
  }
  // The name must be on disk before the source goes; a drop-box directory
  // that cannot be read is flushed through the copy itself.
  if (error == 0 && platform::sync_directory(dest_dir, temp.file.fd()) != 0) error = errno;
  if (error == 0 && temp.file.close() != 0) error = errno;
  if (error == 0) {
    if (Outcome logged = log_event("Moved file " + dest_path)) return logged;
    platform::unlink_file(source_path);
    return std::nullopt;
  }

  const std::string message = "ERROR Copying " + source_path + " to " + dest_path;
  Outcome logged = log_event(message);
  source.close();
  temp.file.close();
  // Not known to be whole on disk: the source stays the one place the bundle is.
  if (named)
    platform::unlink_file(dest_path);
  else if (!temp.path.empty())
    platform::unlink_file(temp.path);
  if (logged) return logged;
  return Failure{message, error};
}

}  // namespace

Outcome move_bundle(const std::string& name, const std::string& source_dir,
                    const std::string& dest_dir) {
  const std::string source_path = source_dir + name;
  const std::string dest_path = dest_dir + name;
  platform::cprintf("'Moving' %s\r\n", name.c_str());

  if (survey.same_drive && is_plain_file(source_path) &&
      platform::rename_no_replace(source_path, dest_path) == 0) {
    // The rename is atomic: after a crash the bundle is in one directory or
    // the other. make_moves_last flushes the directories once per run.
    return log_event("Moved file " + dest_path);
  }
  // A rename that failed (name taken, another filesystem after all) is not
  // reported: the copy follows and says what is wrong.
  return copy_bundle(source_path, dest_path, dest_dir);
}

Outcome make_moves_last(const std::string& source_dir, const std::string& dest_dir) {
  // Not reported, as for any directory flush after the fact: a copied bundle
  // and its name were flushed before its source was deleted.
  platform::sync_directory(dest_dir);
  platform::sync_directory(source_dir);
  return flush_log();
}

}  // namespace transfer
