#include "platform/signals.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>

namespace platform {
namespace {

constexpr std::array<int, 4> kStopSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The first signal that came. Set in the handler and read by every thread
// that copies: an atomic without a lock, which a handler may touch.
std::atomic<int> stop_signal = 0;
static_assert(std::atomic<int>::is_always_lock_free);
ScreenRelease screen_release = nullptr;

extern "C" void note_stop_signal(int signal_number) {
  int none = 0;
  stop_signal.compare_exchange_strong(none, signal_number);
}

}  // namespace

void catch_stop_signals() {
  for (const int signal_number : kStopSignals) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait must come back to be told to stop.
    action.sa_flags = 0;
    sigaction(signal_number, &action, nullptr);
  }
}

bool stop_requested() {
  return stop_signal.load() != 0;
}

bool pause_unless_stopped(long long ns) {
  // As the lock's wait: signals come in only while ppoll sleeps, so that
  // one that came just before the sleep is not slept through.
  constexpr long long kSecond = 1'000'000'000;
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const long long end = start.tv_sec * kSecond + start.tv_nsec + ns;
  sigset_t all, before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  bool passed = false;
  while (!stop_requested()) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left = end - (now.tv_sec * kSecond + now.tv_nsec);
    if (left <= 0) {
      passed = true;
      break;
    }
    const timespec pause{static_cast<time_t>(left / kSecond), static_cast<long>(left % kSecond)};
    ::ppoll(nullptr, 0, &pause, &before);
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return passed;
}

int stop_exit_code() {
  return 128 + stop_signal;
}

void release_screen() {
  const ScreenRelease release = screen_release;
  screen_release = nullptr;
  if (release != nullptr) release();
}

void end_by_signal() {
  const int signal_number = stop_signal.load();
  if (signal_number == 0) _exit(1);
  release_screen();
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal_number, &standard, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // a signal whose default is not to end the process
}

void set_screen_release(ScreenRelease release) {
  screen_release = release;
}

}  // namespace platform
