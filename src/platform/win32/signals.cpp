#include "platform/signals.h"

#include <windows.h>

#include <atomic>

namespace platform {
namespace {

// Ctrl-C or Ctrl-Break: the run stops at its next safe point, which is at
// most one chunk of a copy or one batch's commit away. The wait is bounded
// all the same, so that a run stuck in the system still ends.
constexpr DWORD kStopWaitMs = 30000;
// A closed console window, a logoff or a shutdown: the system ends the
// process about five seconds after the handler is called, so it gives up
// waiting before that. A commit cut short there is completed by the next run.
constexpr DWORD kCloseWaitMs = 4000;

std::atomic<DWORD> stop_event{0};  // the first control event that came, plus one
ScreenRelease screen_release = nullptr;

// Set once the process is about to end by a stop.
HANDLE stopped() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// On a thread of its own, which the system starts for each event: asks the
// run to stop and waits while it drops its batch and gives the console
// back; the main thread then ends the process in end_by_signal. It never
// returns: the system's own handling would end the process at once, racing
// the main thread's end, and under Wine with another exit code (0). A run
// that does not end within the wait is ended from here, with the same code.
BOOL WINAPI on_console_control(DWORD event) {
  DWORD none = 0;
  stop_event.compare_exchange_strong(none, event + 1);
  const bool closing = event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT;
  if (WaitForSingleObject(stopped(), closing ? kCloseWaitMs : kStopWaitMs) == WAIT_OBJECT_0) {
    // The main thread is ending the process: nothing is left to do here.
    Sleep(INFINITE);
  }
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

// A console whose Ctrl-C is turned off for this process (started as a new
// process group, or by a parent that ignores it) never calls the handler for
// it, as a signal ignored at the start stays ignored on Linux.
void catch_stop_signals() {
  (void)stopped();  // made before any event can need it
  SetConsoleCtrlHandler(on_console_control, TRUE);
}

bool stop_requested() {
  return stop_event.load() != 0;
}

bool pause_unless_stopped(long long ns) {
  // In short sleeps, each after a look at whether a stop was asked.
  constexpr ULONGLONG kStepMs = 50;
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ns / 1'000'000);
  for (;;) {
    if (stop_requested()) return false;
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return true;
    Sleep(static_cast<DWORD>(end - now < kStepMs ? end - now : kStepMs));
  }
}

int stop_exit_code() {
  return static_cast<int>(STATUS_CONTROL_C_EXIT);
}

void release_screen() {
  const ScreenRelease release = screen_release;
  screen_release = nullptr;
  if (release != nullptr) release();
}

// Ends with the code a Ctrl-C gives (STATUS_CONTROL_C_EXIT), whichever
// event asked the stop.
void end_by_signal() {
  release_screen();
  SetEvent(stopped());
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

void set_screen_release(ScreenRelease release) {
  screen_release = release;
}

}  // namespace platform
