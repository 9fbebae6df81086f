// UTF-8 inside the program, UTF-16 at the Windows API; Win32 error codes as
// the errno values the rest of the program knows.
#pragma once

#include <string>

namespace platform {

// False when the text is not valid in its encoding.
bool widen(const std::string& utf8, std::wstring* wide);
bool narrow(const std::wstring& wide, std::string* utf8);

// The errno value for a GetLastError() code; EIO for one without a match.
int errno_of_win32(unsigned long error);

// A drive without its medium (ERROR_NOT_READY), for which the C runtime has
// no errno value: one of the program's own, beyond the runtime's.
inline constexpr int kNoMedium = 2000;

}  // namespace platform

#include <vector>

namespace platform {

// The program's arguments in UTF-8, from the wide command line: the
// narrow argv holds them in the ANSI code page, which loses names.
// `unreadable` is the number of the first argument that is no valid UTF-16
// (an unpaired surrogate), else 0.
std::vector<std::string> utf8_arguments(int* unreadable);

}  // namespace platform
