#include "platform/signals.h"

#include <windows.h>

namespace platform {
namespace {

ScreenRelease screen_release = nullptr;

}  // namespace

// Ctrl-C, Ctrl-Break and a closed console window are taken by the console's
// own handler (terminal.cpp), which gives the screen back and lets the system
// end the process; a copy under way deletes itself when it is closed. So no
// stop is ever asked of the run here.
void catch_stop_signals() {}

bool stop_requested() {
  return false;
}

int stop_signal_number() {
  return 0;
}

void release_screen() {
  const ScreenRelease release = screen_release;
  screen_release = nullptr;
  if (release != nullptr) release();
}

void end_by_signal() {
  release_screen();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

void set_screen_release(ScreenRelease release) {
  screen_release = release;
}

}  // namespace platform
