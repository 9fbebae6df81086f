// Signals that end the program: SIGINT, SIGTERM, SIGHUP and SIGQUIT ask the
// run to stop. The handler only notes which signal came; the run stops at its
// next safe point (between bundles, between the chunks of a copy, out of a
// wait), drops what it has not completed, gives the screen back and ends by
// that same signal, so that a shell sees 128 + n.
#pragma once

namespace platform {

// Catches the four signals, except those ignored when the program started
// (nohup, a background job of a script): they stay ignored. Calls that wait
// (the lock of a directory) return when one comes.
void catch_stop_signals();

// True once a signal asked the program to stop; long calls check it between
// their steps.
bool stop_requested();

// Waits `ns` nanoseconds, or less once a signal asks the program to stop:
// true when the time passed, false for a stop.
bool pause_unless_stopped(long long ns);

// The exit code the process ends with once a stop was asked: 128 + n after
// signal n; on Windows, the code a Ctrl-C gives.
int stop_exit_code();

// Gives the screen back now, as a stop does, once; nothing when it is not
// drawn. What is written after it lands on the restored terminal.
void release_screen();

// Gives the screen back and ends the process by the signal that asked it to
// stop. Only once stop_requested() is true.
[[noreturn]] void end_by_signal();

// How the display gives the screen back when the run stops: without waiting
// on the terminal, which may be gone (SIGHUP). Null for none.
using ScreenRelease = void (*)();
void set_screen_release(ScreenRelease release);

}  // namespace platform
