#include "platform/file.h"

#include "platform/fault_hook.h"
#include "platform/temporary.h"

namespace platform {

File::File() = default;

File::File(Native native, std::string path) : native_(native), path_(std::move(path)) {}

File::File(File&& other) noexcept {
  *this = std::move(other);
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    release();
    native_ = other.native_;
    path_ = std::move(other.path_);
    temporary_ = std::move(other.temporary_);
    other.native_ = kClosed;
  }
  return *this;
}

File::~File() {
  release();
}

void File::adopt_temporary(std::unique_ptr<Temporary> temporary) {
  temporary_ = std::move(temporary);
}

void File::release() {
  // Out of the registry before the handle is free to be another file's.
  temporary_.reset();
  if (is_open()) (void)close_native(native_);
  native_ = kClosed;
}

int File::close() {
  if (!is_open()) return 0;
  const Native native = native_;
  native_ = kClosed;
  temporary_.reset();
  if (int e = check_fault(Op::close, path_)) {
    (void)close_native(native);  // the descriptor must not leak when the close "fails"
    return e;
  }
  return close_native(native);
}

}  // namespace platform
