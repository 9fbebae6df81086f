#include <clocale>

#include "platform/signals.h"
#include "platform/terminal.h"
#include "transfer/run.h"

int main(int argc, char* argv[]) {
  std::setlocale(LC_ALL, "");
  // Before curses starts, which would otherwise catch SIGINT and SIGTERM
  // itself and exit 1.
  platform::catch_stop_signals();
  platform::attach_terminal();
  const int code = transfer::run(argc, argv);
  platform::detach_terminal();
  // A signal that came once the run was past its last stop still ends the
  // process by that signal.
  if (platform::stop_requested()) platform::end_by_signal();
  return code;
}
