// UTF-8 and the system's UTF-16, and command lines, for the Windows helpers
// of the tests.
#pragma once

#include <string>

namespace testing_support {

std::wstring wide_text(const std::string& text);
std::string narrow_text(const std::wstring& text);

// Appends `arg` to a command line (after a space, unless the line is empty),
// quoted so that the C runtime's parser reads it back unchanged: the
// backslashes before a quote doubled.
void append_argument(std::wstring* line, const std::wstring& arg);

}  // namespace testing_support
