// The separator on Windows.
#include "platform/path.h"

namespace platform {

char separator() {
  return '\\';
}

bool ends_directory(char c) {
  return c == '\\' || c == '/';
}

}  // namespace platform
