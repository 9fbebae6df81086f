#include "platform/messages.h"

#include <cstring>

namespace platform {

// The C library's text, in the user's language.
std::string error_text(int error) {
  return std::strerror(error);
}

void write_line(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace platform
