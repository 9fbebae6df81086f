/*
 * Asks the system about the filesystem under a directory, giving nullopt when the call fails; an
 * empty name stands for the current directory.
 */
#include "platform/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace platform {
namespace {

const char* or_current(const std::string& directory) {
  return directory.empty() ? "." : directory.c_str();
}

}  // namespace

std::optional<std::uint64_t> drive_of(const std::string& directory) {
  struct stat info;
  if (::stat(or_current(directory), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_dev);
}

std::optional<dfree> getdfree(const std::string& directory) {
  struct statvfs fs;
  if (::statvfs(or_current(directory), &fs) != 0) return std::nullopt;
  // Block counts are in fragment units: 1000 blocks with f_frsize 4096 are 4096000 bytes. f_bsize
  // serves only where f_frsize is 0.
  const std::uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  return dfree{static_cast<std::uint64_t>(fs.f_bavail) * unit,
               static_cast<std::uint64_t>(fs.f_blocks) * unit};
}

}  // namespace platform
