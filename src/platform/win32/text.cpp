/*
 * Converts text between UTF-8 and the UTF-16 of the Windows API, and turns Win32 error codes into
 * errno values. Both conversions clear their output, then take one code point at a time and stop
 * at the first that cannot be converted, so after false the output holds just the part before it.
 * utf8_arguments runs narrow over the wide command line.
 */
#include "platform/win32/text.h"

#include <windows.h>

#include <cerrno>
#include <string_view>

#include "platform/utf8.h"

namespace platform {

namespace {

// High halves run from 0xD800 to 0xDBFF and low halves from 0xDC00 to 0xDFFF, so kFirstLow also
// ends the high range.
constexpr char32_t kFirstHigh = 0xD800, kFirstLow = 0xDC00, kLastLow = 0xDFFF;
constexpr char32_t kFirstPaired = 0x10000;

bool is_high_surrogate(char32_t unit) {
  return unit >= kFirstHigh && unit < kFirstLow;
}
bool is_low_surrogate(char32_t unit) {
  return unit >= kFirstLow && unit <= kLastLow;
}

}  // namespace

bool widen(const std::string& utf8, std::wstring* wide) {
  wide->clear();
  std::string_view rest = utf8;
  while (!rest.empty()) {
    const utf8::Decoded decoded = utf8::decode(rest);
    // A NUL inside would cut the path short at the API.
    if (decoded.length == 0 || decoded.code == 0) return false;
    if (decoded.code < kFirstPaired) {
      wide->push_back(static_cast<wchar_t>(decoded.code));
    } else {
      // The 20 bits left above 0x10000 split into two tens: U+1F600 leaves 0xF600, which gives
      // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      const char32_t above = decoded.code - kFirstPaired;
      wide->push_back(static_cast<wchar_t>(kFirstHigh + (above >> 10)));
      wide->push_back(static_cast<wchar_t>(kFirstLow + (above & 0x3FF)));
    }
    rest.remove_prefix(decoded.length);
  }
  return true;
}

bool narrow(const std::wstring& wide, std::string* utf8) {
  utf8->clear();
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t code = static_cast<char16_t>(wide[i]);
    // The length test comes before the look at the next unit, so a high half at the very end is
    // never paired with something past the string.
    if (is_high_surrogate(code) && i + 1 < wide.size() &&
        is_low_surrogate(static_cast<char16_t>(wide[i + 1]))) {
      // The reverse of the split in widen: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      code = kFirstPaired + ((code - kFirstHigh) << 10) +
             (static_cast<char16_t>(wide[i + 1]) - kFirstLow);
      ++i;
    }
    if (!utf8::append(code, utf8)) return false;  // an unpaired surrogate
  }
  return true;
}

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which the toolchain's headers lack.
constexpr unsigned long kDiskQuotaExceeded = 1295;

}  // namespace

// Several Win32 codes share one errno value, so a caller that needs the exact code must keep it.
int errno_of_win32(unsigned long error) {
  switch (error) {
    case ERROR_SUCCESS:
      return EIO;  // a failure that gave no reason
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DELETE_PENDING:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_PRIVILEGE_NOT_HELD:
      return EPERM;
    // Another process holds the file (a mailer still writing a bundle):
    // worth trying again later, and the text says so on both systems.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EAGAIN;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded:
      return ENOSPC;
    case ERROR_INVALID_NAME:
      return EINVAL;  // a name the file system cannot hold
    case ERROR_NOT_READY:
      return kNoMedium;
    case ERROR_BUSY:
      return EBUSY;
    // The network: a server that cannot be reached, a connection lost.
    case ERROR_BAD_NETPATH:
    case ERROR_REM_NOT_LIST:
    case ERROR_HOST_UNREACHABLE:
      return EHOSTUNREACH;
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_NO_NETWORK:
      return ENETUNREACH;
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_CONNECTION_ABORTED:
      return ECONNRESET;
    case ERROR_SEM_TIMEOUT:
      return ETIMEDOUT;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return EINVAL;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_OPERATION_ABORTED:
      return EINTR;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_NO_UNICODE_TRANSLATION:
      return EILSEQ;
    default:
      return EIO;
  }
}

}  // namespace platform

#include <shellapi.h>

namespace platform {

std::vector<std::string> utf8_arguments(int* unreadable) {
  *unreadable = 0;
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // No list could be made: the caller gets an empty vector, without even the program's name, and
  // *unreadable stays 0.
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) {
    std::string argument;
    // An argument that fails is still added, cut before the bad unit, so that indexes keep
    // matching the command line. Once a number is recorded, later failures do not replace it.
    if (!narrow(wide[i], &argument) && *unreadable == 0) *unreadable = i;
    arguments.push_back(std::move(argument));
  }
  // One block holds both the pointers and the strings, so one call frees them; the vector has its
  // own copies.
  LocalFree(wide);
  return arguments;
}

}  // namespace platform
