// How much copying bundles with several threads gains over one, the way the
// program commits a batch: each copy into an unnamed file of the destination
// with its writeback started, one filesystem flush per batch of 64, then the
// names, one directory flush and the deletions.
// Usage: copy_workers_probe INBOUND UNPACK THREADS; prints microseconds.
#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Moves the files in batches, so that one syncfs and one directory fsync serve up to 64 of them.
// Within a batch, threads make unnamed copies and hand back open descriptors; the main thread then
// flushes the data, links the names, flushes the directory and deletes the sources. That order
// matters: a source goes only once its copy and its new name have been flushed. Any failure before
// the deletions ends the process.
constexpr std::size_t kBatch = 64;

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

// Returns the copy's descriptor still open, because an O_TMPFILE file has no name and would vanish
// at its last close. sendfile advances at itself, and the writeback started at the end doesn't
// wait, which leaves less for the later syncfs to write.
int copy_one(int source_dir, int dest_dir, const std::string& name) {
  const int in = ::openat(source_dir, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail("open");
  const int out = ::openat(dest_dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (out < 0) fail("O_TMPFILE");
  struct stat info;
  if (::fstat(in, &info) != 0) fail("fstat");
  off_t at = 0;
  while (at < info.st_size)
    if (::sendfile(out, in, &at, 1 << 20) <= 0) fail("sendfile");
  ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(in);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s INBOUND UNPACK THREADS\n", argv[0]);
    return 2;
  }
  const int threads = std::max(1, std::atoi(argv[3]));
  std::vector<std::string> names;
  DIR* listing = ::opendir(argv[1]);
  if (listing == nullptr) fail("opendir");
  while (const dirent* entry = ::readdir(listing))
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  ::closedir(listing);
  const int source_dir = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int dest_dir = ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (source_dir < 0 || dest_dir < 0) fail("open directory");

  // Listing the directory is outside the measured time.
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t first = 0; first < names.size(); first += kBatch) {
    // With 130 names the batches are 0 to 63, 64 to 127 and 128 to 129.
    const std::size_t end = std::min(names.size(), first + kBatch);
    std::vector<int> copies(end - first, -1);
    std::atomic<std::size_t> next{first};
    auto copy_some = [&] {
      // Each thread's last fetch goes past end, which is harmless since next is made anew for
      // every batch. Every slot of copies is written by one thread only, so it needs no lock.
      for (std::size_t i; (i = next++) < end;)
        copies[i - first] = copy_one(source_dir, dest_dir, names[i]);
    };
    std::vector<std::thread> helpers;
    // Counting starts at 1 because the calling thread copies too: THREADS 4 gives three helpers.
    for (int t = 1; t < threads; ++t) helpers.emplace_back(copy_some);
    copy_some();
    for (std::thread& helper : helpers) helper.join();
    if (::syncfs(dest_dir) != 0) fail("syncfs");
    for (std::size_t i = first; i < end; ++i) {
      // Following the /proc link gives the unnamed file its name. linkat doesn't replace an
      // existing name, so a clash ends the run.
      const std::string fd_path = "/proc/self/fd/" + std::to_string(copies[i - first]);
      if (::linkat(AT_FDCWD, fd_path.c_str(), dest_dir, names[i].c_str(), AT_SYMLINK_FOLLOW) != 0)
        fail("linkat");
      ::close(copies[i - first]);
    }
    if (::fsync(dest_dir) != 0) fail("fsync");
    for (std::size_t i = first; i < end; ++i) ::unlinkat(source_dir, names[i].c_str(), 0);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf("%lld\n", static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
}
