// The door's copy: each of its three methods, sparse files whose holes stay
// holes, a source that changes while it is copied, and a stop between chunks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/fault_hook.h"
#include "platform/file_io.h"
#include "platform/signals.h"
#include "test_support.h"

namespace {

using platform::CopyMethod;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::TmpfsMount;

constexpr std::uint64_t kMiB = 1 << 20;

const char* method_name(CopyMethod method) {
  switch (method) {
    case CopyMethod::kernel_range:
      return "kernel_range";
    case CopyMethod::sendfile:
      return "sendfile";
    case CopyMethod::buffered:
      return "buffered";
  }
  return "?";
}

constexpr CopyMethod kAllMethods[] = {CopyMethod::kernel_range, CopyMethod::sendfile,
                                      CopyMethod::buffered};

// Data written at chosen places of a file of `length` bytes; the rest is
// holes.
struct Piece {
  std::uint64_t offset;
  std::size_t size;
};

void make_file(const std::string& path, std::uint64_t length, const std::vector<Piece>& pieces) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(length)), 0);
  unsigned seed = 1;
  for (const Piece& piece : pieces) {
    const std::string bytes = pattern_bytes(piece.size, seed++);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(piece.offset)),
              static_cast<ssize_t>(bytes.size()));
  }
  close(fd);
}

std::uint64_t allocated_bytes(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  return static_cast<std::uint64_t>(info.st_blocks) * 512;
}

struct Copied {
  platform::Error error = -1;
  std::uint64_t copied = 0;
  platform::CopyMethods methods;
};

// Copies `from` into a temporary of `to_dir` by `first`, and names it COPY
// when the copy went through.
Copied copy_file(const std::string& from, const std::string& to_dir, CopyMethod first) {
  platform::File source_dir, dest_dir, source, temp;
  Copied result;
  EXPECT_EQ(platform::open_directory(from.substr(0, from.rfind('/') + 1), &source_dir), 0);
  EXPECT_EQ(platform::open_bundle(source_dir, from.substr(from.rfind('/') + 1), &source), 0);
  EXPECT_EQ(platform::open_directory(to_dir + "/", &dest_dir), 0);
  EXPECT_EQ(platform::create_temporary(dest_dir, &temp), 0);
  result.methods.next = first;
  result.error = platform::copy_data(source, temp, &result.methods, &result.copied);
  if (result.error == 0) {
    EXPECT_EQ(platform::name_temporary(temp, dest_dir, "COPY"), 0);
  }
  EXPECT_EQ(temp.close(), 0);
  return result;
}

struct Shape {
  const char* name;
  std::uint64_t length;
  std::vector<Piece> pieces;
  bool sparse;
};

// Several kernel chunks and a tail; holes between data and at either end.
const Shape kShapes[] = {
    {"empty", 0, {}, false},
    {"dense", 2 * kMiB + 5000, {{0, 2 * kMiB + 5000}}, false},
    {"sparse, hole at the end", 24 * kMiB, {{0, 5000}, {10 * kMiB, 8192}}, true},
    {"sparse, holes first, data at the end",
     24 * kMiB,
     {{9 * kMiB + 12345, 2 * kMiB}, {24 * kMiB - 100, 100}},
     true},
    {"nothing but a hole", 24 * kMiB, {}, true},
};

void expect_same_copy(const Shape& shape, const std::string& source, const std::string& copy,
                      const Copied& result) {
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.copied, shape.length);
  EXPECT_EQ(read_file(copy), read_file(source));
  std::uint64_t data = 0;
  for (const Piece& piece : shape.pieces) data += piece.size;
  // Whole filesystem blocks around each piece, no more.
  if (shape.sparse) {
    EXPECT_LE(allocated_bytes(copy), data + 64 * 1024 * shape.pieces.size());
  }
}

TEST(CopyDataTest, EachMethodCopiesEveryShapeOnOneFilesystem) {
  for (const CopyMethod method : kAllMethods) {
    for (const Shape& shape : kShapes) {
      SCOPED_TRACE(std::string(method_name(method)) + ", " + shape.name);
      TempDir from, to;
      make_file(from / "BUNDLE.SU0", shape.length, shape.pieces);
      const Copied result = copy_file(from / "BUNDLE.SU0", to.path(), method);
      expect_same_copy(shape, from / "BUNDLE.SU0", to / "COPY", result);
      // A file with no data at all needs no chunk, so no method is tried.
      if (shape.length > 0 && !shape.pieces.empty()) {
        EXPECT_EQ(result.methods.used, method);
      }
    }
  }
}

// A small tmpfs could never hold the sparse files' full length. The kernel
// cannot copy file to file between two filesystem types, so that method
// gives way to the next for the rest of the run.
TEST(CopyDataTest, SparseFilesFitIntoASmallFilesystemByEachMethod) {
  TmpfsMount small("size=4m");
  if (!small.mounted()) GTEST_SKIP() << small.error();
  for (const CopyMethod method : kAllMethods) {
    for (const Shape& shape : kShapes) {
      if (!shape.sparse) continue;
      SCOPED_TRACE(std::string(method_name(method)) + ", " + shape.name);
      TempDir from;
      make_file(from / "BUNDLE.SU0", shape.length, shape.pieces);
      const Copied result = copy_file(from / "BUNDLE.SU0", small.path(), method);
      expect_same_copy(shape, from / "BUNDLE.SU0", small / "COPY", result);
      if (!shape.pieces.empty()) {
        const CopyMethod expected =
            method == CopyMethod::kernel_range ? CopyMethod::sendfile : method;
        EXPECT_EQ(result.methods.used, expected);
        EXPECT_EQ(result.methods.next, expected);
      }
      ASSERT_EQ(unlink((small / "COPY").c_str()), 0);
    }
  }
}

// What the source becomes while its data is copied; the copy's length must
// then differ from what the caller saw before, so that it refuses the copy.
struct Change {
  const char* name;
  void (*apply)(int fd);
  std::uint64_t length_after;
};

constexpr std::uint64_t kChangedLength = 16 * kMiB;

const Change kChanges[] = {
    {"appended", [](int fd) { ASSERT_EQ(write(fd, "tail", 4), 4); }, kChangedLength + 4},
    {"extended by a hole",
     [](int fd) { ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kChangedLength + kMiB)), 0); },
     kChangedLength + kMiB},
    {"cut short",
     [](int fd) { ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kChangedLength - kMiB)), 0); },
     kChangedLength - kMiB},
};

TEST(CopyDataTest, SparseSourceChangedDuringTheCopyGivesItsNewLength) {
  for (const Change& change : kChanges) {
    SCOPED_TRACE(change.name);
    TempDir from, to;
    make_file(from / "BUNDLE.SU0", kChangedLength, {{0, 4096}, {8 * kMiB, 4096}});
    const int writer = open((from / "BUNDLE.SU0").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    bool changed = false;
    platform::set_fault_hook([&](platform::Op op, const std::string& path) {
      if (op == platform::Op::write && path.find("(temporary") != std::string::npos && !changed) {
        change.apply(writer);
        changed = true;
      }
      return 0;
    });
    const Copied result = copy_file(from / "BUNDLE.SU0", to.path(), CopyMethod::kernel_range);
    platform::set_fault_hook({});
    close(writer);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.copied, change.length_after);
  }
}

// A stop asked for during the first chunk ends the copy before the second:
// the copy is cut short and says so, by every method.
TEST(CopyDataTest, StopBetweenChunksEndsTheCopy) {
  for (const CopyMethod method : kAllMethods) {
    SCOPED_TRACE(method_name(method));
    TempDir from, to;
    make_file(from / "BUNDLE.SU0", 3 * kMiB, {{0, 3 * kMiB}});
    EXPECT_EXIT(
        {
          platform::catch_stop_signals();
          int chunks = 0;
          platform::set_fault_hook([&](platform::Op op, const std::string& path) {
            if (op == platform::Op::read && path.ends_with("BUNDLE.SU0") && ++chunks == 1)
              raise(SIGTERM);  // noted by the handler: the run stops at its next safe point
            return 0;
          });
          const Copied result = copy_file(from / "BUNDLE.SU0", to.path(), method);
          const bool cut_short =
              result.error == EINTR && chunks == 1 && result.copied > 0 && result.copied < 3 * kMiB;
          if (!cut_short)
            fprintf(stderr, "error %d after %d chunks, %llu bytes\n", result.error, chunks,
                    static_cast<unsigned long long>(result.copied));
          _exit(cut_short ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
