/*
 * Turns error numbers into fixed English texts and writes single lines of text to the standard
 * streams. The two functions share no state and neither calls the other. A line goes either
 * straight to the console as UTF-16 or through the C stream as bytes, chosen anew on each call.
 */
#include "platform/messages.h"

#include <windows.h>

#include <cerrno>

#include "platform/win32/text.h"

namespace platform {

// The texts of the errors the door can report, worded as on Linux: the
// C runtime has none for some and others for a few.
std::string error_text(int error) {
  switch (error) {
    case EPERM:
      return "Operation not permitted";
    case ENOENT:
      return "No such file or directory";
    case EINTR:
      return "Interrupted system call";
    case EIO:
      return "Input/output error";
    case ENXIO:
      return "No such device or address";
    case EBADF:
      return "Bad file descriptor";
    // Both labels can stand here because the Windows C runtime gives them different values; where
    // they are equal, the duplicate case would not compile.
    case EAGAIN:
    case EWOULDBLOCK:
      return "Resource temporarily unavailable";
    case ENOMEM:
      return "Cannot allocate memory";
    case EACCES:
      return "Permission denied";
    case EBUSY:
      return "Device or resource busy";
    case EEXIST:
      return "File exists";
    case EXDEV:
      return "Invalid cross-device link";
    case ENODEV:
      return "No such device";
    case ENOTDIR:
      return "Not a directory";
    case EISDIR:
      return "Is a directory";
    case EINVAL:
      return "Invalid argument";
    case EMFILE:
      return "Too many open files";
    case ENOSPC:
      return "No space left on device";
    case EROFS:
      return "Read-only file system";
    case EPIPE:
      return "Broken pipe";
    case ENAMETOOLONG:
      return "File name too long";
    case ENOSYS:
      return "Function not implemented";
    case ENOTEMPTY:
      return "Directory not empty";
    case EILSEQ:
      return "Invalid or incomplete multibyte or wide character";
    case ELOOP:
      return "Too many levels of symbolic links";
    case ENOTSUP:
      return "Operation not supported";
    case ENETDOWN:
      return "Network is down";
    case ENETUNREACH:
      return "Network is unreachable";
    case ECONNRESET:
      return "Connection reset by peer";
    case ETIMEDOUT:
      return "Connection timed out";
    case EHOSTUNREACH:
      return "No route to host";
    case kNoMedium:
      return "No medium found";
    default:
      // The number is kept for an unlisted error, so 200 would give "Unknown error 200".
      return "Unknown error " + std::to_string(error);
  }
}

// The console call bypasses the stream's buffer, so text already waiting there is flushed first or
// it would appear after this line.
void write_line(std::FILE* stream, const std::string& text) {
  std::fflush(stream);
  // Only stderr is told apart; any other stream is treated as standard output.
  HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  std::wstring wide;
  // A console is written in UTF-16, which it shows whatever its code page;
  // a file or a pipe gets the UTF-8 bytes.
  if (GetConsoleMode(handle, &mode) && widen(text + "\n", &wide)) {
    DWORD written = 0;
    // The length counts UTF-16 units, not characters: an emoji outside the basic plane counts as
    // two.
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // Also reached on a console when widening fails, so the line is still attempted as bytes. Output
  // stops at an embedded null.
  std::fputs(text.c_str(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace platform
