// The Windows door's errors: each system error code the door can meet is the
// errno value of the same meaning, and its text reads as on Linux.
#include "platform/win32/text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>

#include "platform/messages.h"

namespace {

TEST(Win32ErrorTextTest, SystemErrorsReadAsOnLinux) {
  const struct {
    DWORD code;
    const char* text;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, "No such file or directory"},
      {ERROR_ACCESS_DENIED, "Permission denied"},
      {ERROR_SHARING_VIOLATION, "Resource temporarily unavailable"},
      {ERROR_FILE_EXISTS, "File exists"},
      {ERROR_NOT_SAME_DEVICE, "Invalid cross-device link"},
      {ERROR_DISK_FULL, "No space left on device"},
      {1295, "No space left on device"},  // ERROR_DISK_QUOTA_EXCEEDED
      {ERROR_WRITE_PROTECT, "Read-only file system"},
      {ERROR_CANT_RESOLVE_FILENAME, "Too many levels of symbolic links"},
      {ERROR_NO_UNICODE_TRANSLATION, "Invalid or incomplete multibyte or wide character"},
      {ERROR_INVALID_NAME, "Invalid argument"},
      {ERROR_NOT_READY, "No medium found"},
      {ERROR_BUSY, "Device or resource busy"},
      {ERROR_BAD_NETPATH, "No route to host"},
      {ERROR_NETWORK_UNREACHABLE, "Network is unreachable"},
      {ERROR_NETNAME_DELETED, "Connection reset by peer"},
      {ERROR_SEM_TIMEOUT, "Connection timed out"},
      {ERROR_FILENAME_EXCED_RANGE, "File name too long"},
      {ERROR_GEN_FAILURE, "Input/output error"},  // no match of its own
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::error_text(platform::errno_of_win32(c.code)), c.text) << c.code;
  // What the C runtime has no text for, or another.
  EXPECT_EQ(platform::error_text(EWOULDBLOCK), "Resource temporarily unavailable");
  EXPECT_EQ(platform::error_text(EBUSY), "Device or resource busy");
  EXPECT_EQ(platform::error_text(9999), "Unknown error 9999");
}

}  // namespace
