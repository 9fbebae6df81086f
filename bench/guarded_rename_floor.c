/* The least a rename mover with quotamov's guarantees does, in the order
   quotamov makes the calls: read the inbound once, looking at each bundle
   as it is listed; then for each bundle an open (never through a link,
   never waiting on a FIFO), a read lease (a writer that still has it open
   keeps it; one that opens it before the rename breaks it), a look at the
   open file (still the one listed), the rename without replacing, a look at
   what the new name holds (no file swapped in between) and the close. The
   log lines of 256 renames go into the log in one write, after a record of
   the group's bundles (inode, size, name) and of the log's length is put
   into the inbound, and that record is emptied once the lines are in: a
   kill anywhere leaves either the lines or what they are to say. At the end
   each directory and the log are flushed once. The bundles go in
   quotamov's default order: by the weekday of their extension, Sunday
   first, in the listing's order within a day.
   Usage: guarded_rename_floor INBOUND UNPACK LOG. Exits 1 on the first
   failure or on a bundle it would have to give back. */
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "bench_names.h"

enum { kGroup = 256 };

struct bundle {
  size_t name_at;
  uint64_t inode, size;
  int64_t modified_ns;
};

/* A lease break lands here: the lease is let go and the rename not kept. */
static volatile sig_atomic_t leased_fd = -1, lease_broken = 0;
static void on_break(int signal_number) {
  (void)signal_number;
  int saved = errno;
  if (leased_fd >= 0) fcntl(leased_fd, F_SETLEASE, F_UNLCK);
  lease_broken = 1;
  errno = saved;
}

static void* grow(void* block, size_t* capacity, size_t need, size_t unit) {
  if (need <= *capacity) return block;
  size_t more = *capacity ? *capacity : 1024;
  while (more < need) more *= 2;
  void* bigger = realloc(block, more * unit);
  if (!bigger) {
    perror("realloc");
    exit(1);
  }
  *capacity = more;
  return bigger;
}

/* 0 for Sunday's extension (.su0) to 6 for Saturday's, 7 for none. */
static int day_of(const char* name) {
  static const char days[] = "sumotuwethfrsa";
  size_t n = strlen(name);
  for (int day = 0; day < 7; ++day)
    if (tolower((unsigned char)name[n - 3]) == days[2 * day] &&
        tolower((unsigned char)name[n - 2]) == days[2 * day + 1])
      return day;
  return 7;
}

static void fail(const char* what) {
  perror(what);
  exit(1);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: guarded_rename_floor INBOUND UNPACK LOG\n");
    return 2;
  }
  const char *inbound = argv[1], *unpack = argv[2], *log_path = argv[3];
  int to = open(unpack, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = opendir(inbound);
  if (to < 0 || !listing) fail("open");
  int from = dirfd(listing);

  /* The snapshot: every bundle looked at as it is listed. */
  struct bundle* bundles = NULL;
  char* names = NULL;
  size_t count = 0, bundles_cap = 0, names_used = 0, names_cap = 0;
  struct dirent* entry;
  while ((entry = readdir(listing)) != NULL) {
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (!bundle_name(entry->d_name)) continue;
    struct stat info;
    if (fstatat(from, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
      continue;
    size_t length = strlen(entry->d_name) + 1;
    bundles = grow(bundles, &bundles_cap, count + 1, sizeof *bundles);
    names = grow(names, &names_cap, names_used + length, 1);
    memcpy(names + names_used, entry->d_name, length);
    bundles[count++] = (struct bundle){names_used, info.st_ino, (uint64_t)info.st_size,
                                       info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
    names_used += length;
  }

  /* Their turns: by weekday, in the listing's order within one. */
  size_t* order = malloc((count ? count : 1) * sizeof *order);
  size_t starts[9] = {0};
  if (!order) fail("malloc");
  for (size_t i = 0; i < count; ++i) ++starts[day_of(names + bundles[i].name_at) + 1];
  for (int day = 1; day < 9; ++day) starts[day] += starts[day - 1];
  for (size_t i = 0; i < count; ++i) order[starts[day_of(names + bundles[i].name_at)]++] = i;

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_break;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGIO, &action, NULL) != 0) fail("sigaction");

  int log =
      open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
  int intent =
      openat(from, ".floor-intent", O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (log < 0 || intent < 0) fail("open log");

  char* lines = NULL;
  char* record = NULL;
  size_t lines_cap = 0, lines_used = 0, record_cap = 0, in_group = 0;
  char stamp[32] = "";
  for (size_t turn = 0; turn < count; ++turn) {
    const size_t i = order[turn];
    const char* name = names + bundles[i].name_at;
    int fd = openat(from, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail(name);
    leased_fd = fd;
    lease_broken = 0;
    if (fcntl(fd, F_SETLEASE, F_RDLCK) != 0) fail("F_SETLEASE");
    struct stat open_info;
    if (fstat(fd, &open_info) != 0) fail("fstat");
    if (!S_ISREG(open_info.st_mode) || open_info.st_ino != bundles[i].inode) {
      fprintf(stderr, "%s: not the file listed\n", name);
      return 1;
    }
    if (in_group == 0) {
      /* The group's record: where the log ends now, and the bundles to come. */
      struct stat log_info;
      if (fstat(log, &log_info) != 0) fail("fstat log");
      size_t used = 0;
      size_t last = turn + kGroup < count ? turn + kGroup : count;
      record = grow(record, &record_cap, 256 + strlen(log_path) + strlen(unpack), 1);
      used += (size_t)sprintf(record, "floor intent 1\n%lld %zu:%s\n%zu:%s\n",
                              (long long)log_info.st_size, strlen(log_path), log_path,
                              strlen(unpack), unpack);
      for (size_t k = turn; k < last; ++k) {
        const size_t j = order[k];
        const char* next = names + bundles[j].name_at;
        record = grow(record, &record_cap, used + 64 + strlen(next), 1);
        used += (size_t)sprintf(record + used, "%llu %llu %zu:%s\n",
                                (unsigned long long)bundles[j].inode,
                                (unsigned long long)bundles[j].size, strlen(next), next);
      }
      used += (size_t)sprintf(record + used, "end\n");
      if (pwrite(intent, record, used, 0) != (ssize_t)used) fail("pwrite");
      time_t now = time(NULL);
      struct tm local;
      strftime(stamp, sizeof stamp, "%m-%d-%y %H:%M", localtime_r(&now, &local));
    }
    if (renameat2(from, name, to, name, RENAME_NOREPLACE) != 0) fail(name);
    struct stat there;
    if (lease_broken || fstatat(to, name, &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(there.st_mode) || there.st_ino != bundles[i].inode) {
      fprintf(stderr, "%s: written to or swapped during the rename\n", name);
      return 1;
    }
    lines =
        grow(lines, &lines_cap, lines_used + strlen(stamp) + strlen(unpack) + strlen(name) + 32, 1);
    lines_used += (size_t)sprintf(lines + lines_used, "%s Moved file %s/%s\n", stamp, unpack, name);
    if (++in_group == kGroup || turn + 1 == count) {
      if (write(log, lines, lines_used) != (ssize_t)lines_used) fail("write log");
      if (ftruncate(intent, 0) != 0) fail("ftruncate");
      lines_used = 0;
      in_group = 0;
    }
    leased_fd = -1;
    close(fd);
  }

  close(intent);
  unlinkat(from, ".floor-intent", 0);
  if (fsync(to) != 0 || fsync(from) != 0 || fsync(log) != 0) fail("fsync");
  /* The log's directory, which may have gained the log. */
  char* log_dir = strdup(log_path);
  char* slash = strrchr(log_dir, '/');
  if (slash) slash[slash == log_dir ? 1 : 0] = '\0';
  int log_dir_fd = open(slash ? log_dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (log_dir_fd < 0 || fsync(log_dir_fd) != 0) fail("fsync log dir");
  close(log_dir_fd);
  close(log);
  closedir(listing);
  close(to);
  free(log_dir);
  free(bundles);
  free(order);
  free(names);
  free(lines);
  free(record);
  return 0;
}
