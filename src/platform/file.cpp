#include "platform/file.h"

#include "platform/fault_hook.h"

namespace platform {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (is_open()) (void)close_native(native_);
    native_ = other.native_;
    path_ = std::move(other.path_);
    named_temporary_ = std::move(other.named_temporary_);
    other.native_ = kClosed;
  }
  return *this;
}

File::~File() {
  if (is_open()) (void)close_native(native_);
}

int File::close() {
  if (!is_open()) return 0;
  const Native native = native_;
  native_ = kClosed;
  if (int e = check_fault(Op::close, path_)) {
    (void)close_native(native);  // the descriptor must not leak when the close "fails"
    return e;
  }
  return close_native(native);
}

}  // namespace platform
