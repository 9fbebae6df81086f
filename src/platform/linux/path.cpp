// The separator on Linux.
#include "platform/path.h"

namespace platform {

char separator() {
  return '/';
}

bool ends_directory(char c) {
  return c == '/';
}

}  // namespace platform
