// An open file or directory of the host, closed when it goes out of scope.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class Temporary;

class File {
 public:
  using Native = std::intptr_t;  // a descriptor, or a handle on Windows
  static constexpr Native kClosed = -1;

  File();
  File(Native native, std::string path);
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();  // closes without a report: a close that matters is made with close()

  bool is_open() const { return native_ != kClosed; }
  Native native() const { return native_; }
  // What the file was opened as; names it to the fault hook.
  const std::string& path() const { return path_; }
  // The temporary this file is (see create_temporary); null for any other.
  Temporary* temporary() const { return temporary_.get(); }
  // Makes this file that temporary, until it is closed.
  void adopt_temporary(std::unique_ptr<Temporary> temporary);

  // 0, or the system's error number; the file is closed either way. Closing a
  // File that is not open does nothing.
  [[nodiscard]] int close();

 private:
  // The host's close of a descriptor or handle: 0, or the error number.
  static int close_native(Native native);
  // Closes without a report, and forgets the temporary.
  void release();

  Native native_ = kClosed;
  std::string path_;
  std::unique_ptr<Temporary> temporary_;
};

}  // namespace platform
