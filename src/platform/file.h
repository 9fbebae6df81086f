// An open file or directory of the host, closed when it goes out of scope.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class File {
 public:
  using Native = std::intptr_t;  // a descriptor, or a handle on Windows
  static constexpr Native kClosed = -1;

  File() = default;
  File(Native native, std::string path, std::string named_temporary = {})
      : native_(native), path_(std::move(path)), named_temporary_(std::move(named_temporary)) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept { *this = std::move(other); }
  File& operator=(File&& other) noexcept;
  ~File();  // closes without a report: a close that matters is made with close()

  bool is_open() const { return native_ != kClosed; }
  Native native() const { return native_; }
  // What the file was opened as; names it to the fault hook.
  const std::string& path() const { return path_; }
  // A temporary that had to be given a (hidden) name of its own; else empty.
  const std::string& named_temporary() const { return named_temporary_; }
  void forget_named_temporary() { named_temporary_.clear(); }

  // 0, or the system's error number; the file is closed either way. Closing a
  // File that is not open does nothing.
  [[nodiscard]] int close();

 private:
  // The host's close of a descriptor or handle: 0, or the error number.
  static int close_native(Native native);

  Native native_ = kClosed;
  std::string path_;
  std::string named_temporary_;
};

}  // namespace platform
