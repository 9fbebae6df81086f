// Wildcard search of one directory for plain files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One search: the file just found and the files still to come. The whole
// directory is read when the search starts, so files removed or added while
// it runs neither disturb it nor are seen twice.
struct ffblk {
  std::string ff_name;       // as stored on disk
  std::uint64_t ff_fsize = 0;
  struct Found {
    std::string name;
    std::uint64_t size;
  };
  std::vector<Found> pending;
  std::size_t next = 0;
};

// `pattern` is a directory path ending in '/' (or nothing, for the current
// directory) followed by a wildcard mask. Only regular files are found: no
// directories, links, FIFOs, devices, and no hidden (dot) files. `attrib` is
// accepted for the familiar call shape; only 0, plain files, is known.
// 0 with a match in `block`, -1 when none is left.
int findfirst(const std::string& pattern, ffblk* block, int attrib);
int findnext(ffblk* block);

}  // namespace platform
