/* The least a durable rename mover does: read the inbound once, rename each
   bundle without replacing anything, then flush each directory once.
   Usage: rename_floor INBOUND UNPACK. Exits 1 on the first failure. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "bench_names.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: rename_floor INBOUND UNPACK\n");
    return 2;
  }
  int to = open(argv[2], O_RDONLY | O_DIRECTORY);
  DIR* from = opendir(argv[1]);
  if (to < 0 || !from) {
    perror("open");
    return 1;
  }
  int from_fd = dirfd(from);
  struct dirent* entry;
  while ((entry = readdir(from)) != NULL) {
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (!bundle_name(entry->d_name)) continue;
    if (renameat2(from_fd, entry->d_name, to, entry->d_name, RENAME_NOREPLACE) != 0) {
      perror(entry->d_name);
      return 1;
    }
  }
  if (fsync(to) != 0 || fsync(from_fd) != 0) {
    perror("fsync");
    return 1;
  }
  closedir(from);
  close(to);
  return 0;
}
