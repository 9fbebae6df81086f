// Times the archive readers on one file: the directory alone, then the
// whole check, each read through pread as the mover's open file will be.
// Prints: kind members unpacked seconds-directory seconds-verify verdict.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "transfer/rules/archive/archive.h"

namespace {

// Wraps an open descriptor as a byte source, so both readings of the archive go through positioned
// reads rather than a buffer held in memory. main opens the file, runs the two readings one after
// the other under a steady clock, and prints one line. The source borrows the descriptor, which
// main closes after the last read.
class FileSource final : public transfer::archive::ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {
    struct stat st {};
    fstat(fd, &st);
    size_ = static_cast<std::uint64_t>(st.st_size);
  }
  std::uint64_t size() const override { return size_; }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    std::size_t done = 0;
    // pread may return fewer bytes than asked, so the loop continues at offset + done. End of file
    // or an error gives false, even if part of the span is already filled; an empty span succeeds
    // without a read.
    while (done < into.size()) {
      const ssize_t n =
          pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

double seconds_of(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  FileSource source(fd);
  transfer::archive::Listing listing;
  const double directory = seconds_of([&] { listing = transfer::archive::read_directory(source); });
  // This overwrites the first listing, so the printed kind, counts and verdict come from the
  // verify pass.
  const double verify = seconds_of([&] { listing = transfer::archive::verify(source); });
  std::printf("%s %llu %llu %.4f %.4f %s\n", transfer::archive::kind_name(listing.kind).data(),
              static_cast<unsigned long long>(listing.members),
              static_cast<unsigned long long>(listing.unpacked), directory, verify,
              listing.verdict.reason.empty() ? "whole" : listing.verdict.reason.c_str());
  close(fd);
}
