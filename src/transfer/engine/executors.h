// The two that carry a run's decisions out: the mover, which moves, and
// the dry run, which only tells what the mover would do. Both ask the same
// questions of the destination (transfer/engine/destination.h).
#pragma once

#include <string>
#include <vector>

#include "platform/file.h"
#include "transfer/engine/destination.h"
#include "transfer/engine/events.h"
#include "transfer/engine/mover.h"
#include "transfer/engine/selection.h"

namespace transfer {

// The moves through a Mover. A stop asked for by a signal is the outcome of
// the next bundle.
class MoverExecutor : public Executor {
 public:
  explicit MoverExecutor(Mover& mover) : mover_(mover) {}
  BundleOutcome resume(const std::string& name, std::uint64_t* size) override;
  BundleOutcome move(const std::string& name, const platform::Status& found) override;
  Outcome commit(std::vector<Skip>* skipped) override;
  void turns(const InboundSnapshot& inbound, const std::vector<std::uint32_t>& order) override {
    mover_.expect_turns(inbound, order);
  }

 private:
  Mover& mover_;
};

// Decides as the mover would, from what the directories hold, and changes
// nothing: each bundle it would move (under the name it would get), each
// move cut short it would complete, each it would skip for want of a name
// is told to `events`. The directories are open and end in the separator.
class DryRunExecutor : public Executor {
 public:
  DryRunExecutor(const platform::File& source_dir, const platform::File& dest_dir, Events& events);
  BundleOutcome resume(const std::string& name, std::uint64_t* size) override;
  BundleOutcome move(const std::string& name, const platform::Status& found) override;
  Outcome commit(std::vector<Skip>* skipped) override;
  // With --verify: a bundle whose archive is not whole is told as skipped.
  void verify() { verify_ = true; }

 private:
  std::optional<BundleOutcome> at_turn(const std::string& name);
  std::optional<BundleOutcome> damaged(const std::string& name);
  BundleOutcome no_free_name(const std::string& name, std::uint64_t size) const;

  const platform::File& source_dir_;
  const platform::File& dest_dir_;
  Events& events_;
  Destination destination_;
  bool verify_ = false;
  bool lease_told_ = false;  // as the run, said once
};

}  // namespace transfer
