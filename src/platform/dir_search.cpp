/*
 * Reads a whole directory at once and hands out the matches one by one: findfirst fills the
 * block's pending list, then takes its own first result from findnext, which only steps an index
 * through that list.
 */
#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/wildcard.h"

namespace platform {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

int findfirst(const std::string& pattern, ffblk* block, int /*attrib*/) {
  *block = ffblk{};
  const std::size_t slash = pattern.rfind('/');
  // The slash stays with the directory, so "/a.txt" searches "/" and not an empty path.
  const std::string directory = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  const std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);

  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
  if (!dir) return -1;
  const int dir_fd = dirfd(dir.get());
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (!matches_wildcard(mask, name)) continue;
    struct stat info;
    // An entry gone since readdir fails here and is skipped; a link is judged as itself, so
    // S_ISREG rejects it.
    if (fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode)) continue;
    block->pending.push_back({name, static_cast<std::uint64_t>(info.st_size)});
  }
  return findnext(block);
}

int findnext(ffblk* block) {
  // A search that matched nothing ends here too, on its first call.
  if (block->next >= block->pending.size()) {
    errno = ENOENT;
    return -1;
  }
  const ffblk::Found& found = block->pending[block->next++];
  block->ff_name = found.name;
  block->ff_fsize = found.size;
  return 0;
}

}  // namespace platform
