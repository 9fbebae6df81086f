// The program's own lines on standard output and standard error, and the
// system's text for an error number in them, read the same on every host.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// The system's text for an error number (a value the file door returns).
std::string error_text(int error);

// Writes `text` (UTF-8) and a line end to `stream` (stdout or stderr), after
// what the stream holds already, so that a console shows every character.
void write_line(std::FILE* stream, const std::string& text);

}  // namespace platform
