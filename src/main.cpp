#include <clocale>
#include <csignal>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/signals.h"
#include "screen/terminal.h"
#include "transfer/cli/run.h"
#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef _WIN32
#include <cerrno>

#include "platform/win32/text.h"
#endif

int main(int argc, char* argv[]) {
  std::setlocale(LC_ALL, "");
#ifdef _WIN32
  // Paths are UTF-8 inside the program; argv has them in the ANSI code page.
  (void)argv;
  int unreadable = 0;
  const std::vector<std::string> arguments = platform::utf8_arguments(&unreadable);
  // Never taken for an empty argument, which would be the current directory.
  if (unreadable != 0) {
    platform::write_line(stderr, "Argument " + std::to_string(unreadable) +
                                     " is not valid text: " + platform::error_text(EILSEQ));
    return 1;
  }
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  argc = static_cast<int>(arguments.size());
  const char* const* args = pointers.data();
#else
  const char* const* args = argv;
  // Standard output on a closed pipe must not end the run: a failed write is
  // noted and reported at the end instead.
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef __GLIBC__
  // A large inbound's tables grow by doubling: each outgrown block goes
  // back to the system at once, rather than staying with the process.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  // Before the terminal is attached, which would otherwise catch SIGINT and
  // SIGTERM itself and exit 1.
  platform::catch_stop_signals();
  // Only a run that draws takes the terminal: help, version and a dry run
  // write plain lines.
  const transfer::CommandLine line = transfer::parse_command_line(argc, args);
  const bool screen = transfer::draws_screen(line);
  if (screen && !platform::attach_terminal()) {
    // A terminal is there but cannot be drawn on: the run goes on in plain
    // lines, as on a terminal without cursor addressing.
    const std::string problem = platform::terminal_unavailable();
    if (!problem.empty())
      platform::write_line(stderr,
                           "The screen cannot be drawn (" + problem + "); going on without it");
  }
  const int code = transfer::run(line);
  if (screen) platform::detach_terminal();
  // A signal that came once the run was past its last stop still ends the
  // process by that signal.
  if (platform::stop_requested()) platform::end_by_signal();
  return code;
}
