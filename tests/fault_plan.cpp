/*
 * Hooks the platform's file-system calls so that tests can fail, count or cut them off; a hook
 * returns the error to report, or 0. FaultPlan and CallCounter clear the hook when destroyed,
 * without restoring an earlier one, while crash_before_call leaves its own set.
 */
#include "fault_plan.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace testing_support {

FaultPlan::FaultPlan(std::vector<Fault> faults) {
  for (Fault& fault : faults) planned_.push_back({std::move(fault)});
  platform::set_fault_hook([this](platform::Op op, const std::string& path) {
    // Every fault aimed at this call counts it; the first one due fires.
    const std::lock_guard lock(mutex_);
    int error = 0;
    for (Planned& p : planned_) {
      if (p.fired || p.fault.op != op) continue;
      if (p.fault.whole_path ? path != p.fault.path_part
                             : path.find(p.fault.path_part) == std::string::npos)
        continue;
      // Counts before looking at `error`, so a fault beaten to a call stays due: of two with nth 1
      // on one path, the second fires at call 2.
      if (++p.hits < p.fault.nth || error != 0) continue;
      p.fired = true;
      error = p.fault.error;
    }
    return error;
  });
}

FaultPlan::~FaultPlan() {
  platform::set_fault_hook({});
  const std::lock_guard lock(mutex_);
  for (const Planned& p : planned_)
    if (!p.fired)
      ADD_FAILURE() << "planned fault never fired: " << platform::op_name(p.fault.op) << " #"
                    << p.fault.nth << " on \"" << p.fault.path_part << "\" (" << p.hits
                    << " matching calls)";
}

void crash_before_call(long nth, int exit_code, const platform::FaultHook& before) {
  // Shared, as the hook outlives this function and an atomic cannot be copied.
  auto calls = std::make_shared<std::atomic<long>>(0);
  platform::set_fault_hook([=](platform::Op op, const std::string& path) {
    // With nth 3, two calls pass and the third exits, running no destructors.
    if (++*calls >= nth) _exit(exit_code);
    return before ? before(op, path) : 0;
  });
}

CallCounter::CallCounter() {
  platform::set_fault_hook([this](platform::Op, const std::string&) {
    ++calls_;
    return 0;
  });
}

CallCounter::~CallCounter() {
  platform::set_fault_hook({});
}

}  // namespace testing_support
