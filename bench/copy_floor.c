/* The least a durable copier does: THREADS threads (default 4) copy the
   bundles in the kernel (copy_file_range, else sendfile), one syncfs of the
   destination makes every copy durable, then the sources are deleted.
   Usage: copy_floor INBOUND UNPACK [THREADS]. Exits 1 on the first failure. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench_names.h"

/* Copies the selected files with a pool of threads that share one list of names and take work by
   an atomic index. main fills the list and both directory descriptors before it starts a thread,
   and the threads only read them. Sources are deleted only after every thread has joined, no copy
   has failed and syncfs has returned success, so a failure before that leaves all of them in
   place. */
static int from_fd, to_fd;
static char** names;
static size_t count;
static atomic_size_t next;
static atomic_int failed;

static int copy_one(const char* name) {
  int in = openat(from_fd, name, O_RDONLY);
  if (in < 0) return -1;
  struct stat st;
  if (fstat(in, &st) != 0) return -1;
  /* O_EXCL makes a name already present in the destination an error instead of overwriting it. */
  int out = openat(to_fd, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) return -1;
  off_t done = 0;
  int kernel_copy = 1;
  while (done < st.st_size) {
    size_t want = (size_t)(st.st_size - done);
    ssize_t n;
    if (kernel_copy) {
      n = copy_file_range(in, NULL, out, NULL, want, 0);
      /* These errors mean the kernel or the filesystem pair can't do this call, so the loop turns
         to sendfile for good. Both calls are given no offsets and advance the descriptors' own
         positions, so sendfile carries on at byte done even if part was already copied. */
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        kernel_copy = 0;
        continue;
      }
    } else {
      n = sendfile(out, in, NULL, want);
    }
    /* Zero means the source ended before the size fstat gave, so a file that shrinks meanwhile
       counts as a failure. */
    if (n <= 0) return -1;
    done += n;
  }
  close(in);
  return close(out);
}

static void* worker(void* unused) {
  (void)unused;
  for (;;) {
    /* The fetch and add gives each index to one thread only. A failure stops the others when they
       next ask for work, not in the middle of a copy. */
    size_t i = atomic_fetch_add(&next, 1);
    if (i >= count || atomic_load(&failed)) return NULL;
    if (copy_one(names[i]) != 0) {
      perror(names[i]);
      atomic_store(&failed, 1);
    }
  }
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: copy_floor INBOUND UNPACK [THREADS]\n");
    return 2;
  }
  int threads = argc == 4 ? atoi(argv[3]) : 4;
  if (threads < 1 || threads > 64) threads = 4;
  to_fd = open(argv[2], O_RDONLY | O_DIRECTORY);
  DIR* from = opendir(argv[1]);
  if (to_fd < 0 || !from) {
    perror("open");
    return 1;
  }
  from_fd = dirfd(from);
  size_t capacity = 0;
  struct dirent* entry;
  while ((entry = readdir(from)) != NULL) {
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (!bundle_name(entry->d_name)) continue;
    if (count == capacity) {
      capacity = capacity ? 2 * capacity : 1024;
      names = realloc(names, capacity * sizeof *names);
      if (!names) return 1;
    }
    /* readdir may reuse its entry, so the name has to be duplicated to outlive the next call. */
    names[count++] = strdup(entry->d_name);
  }
  pthread_t ids[64];
  for (int t = 0; t < threads; ++t) pthread_create(&ids[t], NULL, worker, NULL);
  for (int t = 0; t < threads; ++t) pthread_join(ids[t], NULL);
  if (atomic_load(&failed)) return 1;
  if (syncfs(to_fd) != 0) {
    perror("syncfs");
    return 1;
  }
  for (size_t i = 0; i < count; ++i)
    if (unlinkat(from_fd, names[i], 0) != 0) {
      perror(names[i]);
      return 1;
    }
  return 0;
}
