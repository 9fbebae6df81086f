// Faults aimed at chosen file-system calls: a call of one kind on a path
// that holds a given part fails with a chosen error, or ends the process as
// a crash would. A plan that goes out of scope with a fault that never fired
// fails the test: the fault meant for one call must not land on another, or
// on none.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fault_hook.h"

namespace testing_support {

struct Fault {
  platform::Op op;
  std::string path_part;  // "" for any path
  int error;
  int nth = 1;              // the nth matching call fails, counted from the plan's start
  bool whole_path = false;  // `path_part` must be the whole path
};

class FaultPlan {
 public:
  explicit FaultPlan(std::vector<Fault> faults);
  ~FaultPlan();
  FaultPlan(const FaultPlan&) = delete;
  FaultPlan& operator=(const FaultPlan&) = delete;

 private:
  struct Planned {
    Fault fault;
    int hits = 0;
    bool fired = false;
  };
  // The calls come from the copying workers too.
  std::mutex mutex_;
  std::vector<Planned> planned_;
};

// Ends the process with `exit_code` just before its `nth` file-system call,
// as a power cut or kill -9 there would; for a child process of a test. The
// calls before it are passed on to `before` when one is given.
void crash_before_call(long nth, int exit_code, const platform::FaultHook& before = {});

// Counts the file-system calls made from now on; for the crash sweep.
class CallCounter {
 public:
  CallCounter();
  ~CallCounter();
  CallCounter(const CallCounter&) = delete;
  CallCounter& operator=(const CallCounter&) = delete;
  long calls() const { return calls_; }

 private:
  std::atomic<long> calls_ = 0;
};

}  // namespace testing_support
