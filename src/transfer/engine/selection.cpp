#include "transfer/engine/selection.h"

#include <utility>

#include "transfer/engine/inbound.h"

namespace transfer {

std::uint64_t SelectionResult::skipped_bytes() const {
  std::uint64_t bytes = 0;
  for (const Skip& skip : skips) bytes += skip.size;
  return bytes;
}

namespace {

// What the planner is told of a bundle handed on to be moved.
Feedback feedback_of(Fate fate, SkipReason reason) {
  if (fate == Fate::moved) return Feedback::taken;
  if (fate != Fate::skipped) return Feedback::no_bundle;
  return reason == SkipReason::no_free_name ? Feedback::name_taken : Feedback::skipped;
}

// One run's selection under way: the decisions, what carries them out and
// who hears of it.
class Selection {
 public:
  Selection(const InboundSnapshot& inbound, Planner& planner, Executor& executor, Events& events)
      : inbound_(inbound), planner_(planner), executor_(executor), events_(events) {}

  bool complete_cut_short_moves();
  bool take_turns();
  bool commit();
  SelectionResult& result() { return result_; }

 private:
  bool take_turn(std::uint32_t index);
  void tell(const BundleOutcome& outcome);
  bool goes_on(BundleOutcome&& outcome);

  const InboundSnapshot& inbound_;
  Planner& planner_;
  Executor& executor_;
  Events& events_;
  SelectionResult result_;
};

// A skip or a failure is told as the executor gives it.
void Selection::tell(const BundleOutcome& outcome) {
  if (outcome.fate == Fate::skipped) events_.skipped(outcome.skip);
  if (outcome.fate == Fate::failed) events_.failed();
}

// Whether the selection goes on after a bundle's outcome; a stop or a
// failure is kept in the result, a skip too.
bool Selection::goes_on(BundleOutcome&& outcome) {
  if (outcome.fate == Fate::stopped) result_.stopped = true;
  if (outcome.fate == Fate::failed) result_.failure = std::move(outcome.failure);
  if (outcome.fate == Fate::skipped) result_.skips.push_back(std::move(outcome.skip));
  return outcome.fate != Fate::stopped && outcome.fate != Fate::failed;
}

// Commits what was taken; each bundle skipped there frees its share. False
// on a failure, kept in the result.
bool Selection::commit() {
  std::vector<Skip> skipped;
  Outcome failure = executor_.commit(&skipped);
  for (Skip& skip : skipped) {
    planner_.freed(skip.name, skip.size);
    events_.skipped(skip);
    result_.skips.push_back(std::move(skip));
  }
  if (failure) result_.failure = std::move(failure);
  return !result_.failure;
}

// A copy already waiting is mail the unpacker may take at any moment: its
// move is finished before the quota can leave its source for a second
// delivery.
bool Selection::complete_cut_short_moves() {
  for (const std::uint32_t index : planner_.order()) {
    std::uint64_t size = 0;
    BundleOutcome resumed =
        executor_.resume(std::string(inbound_.name(inbound_.entries()[index])), &size);
    tell(resumed);
    const Fate fate = resumed.fate;
    if (!goes_on(std::move(resumed))) return false;
    planner_.resumed(index, fate, size);
  }
  return true;
}

bool Selection::take_turn(std::uint32_t index) {
  const InboundEntry& entry = inbound_.entries()[index];
  Decision decision = planner_.decide(index);
  if (decision.step == Step::pass) return true;
  const std::string name(inbound_.name(entry));
  if (decision.step == Step::commit_first) {
    if (!commit()) return false;
    decision = planner_.decide_again(index);
  }
  if (decision.weight != nullptr) events_.weighed(name, *decision.weight);
  if (decision.step == Step::keep) {
    events_.kept(name, entry.size, decision.why);
    return true;
  }
  BundleOutcome moved = executor_.move(name, inbound_.status_of(entry));
  tell(moved);
  const Fate fate = moved.fate;
  if (fate == Fate::held_open) {
    events_.kept(name, entry.size, Verdict::open);
    planner_.feedback(index, Feedback::held_open);
    return true;
  }
  const SkipReason skip_reason = moved.skip.reason;
  // The skips among the copies committed before this bundle come first.
  if ((fate == Fate::skipped || fate == Fate::failed) && !commit()) return false;
  if (!goes_on(std::move(moved))) return false;
  planner_.feedback(index, feedback_of(fate, skip_reason));
  return true;
}

bool Selection::take_turns() {
  executor_.turns(inbound_, planner_.order());
  for (const std::uint32_t index : planner_.order())
    if (!take_turn(index)) return false;
  return true;
}

}  // namespace

SelectionResult carry_out(const InboundSnapshot& inbound, const QuotaBounds& bounds,
                          Executor& executor, Events& events, const SelectionRules& rules) {
  Planner planner(inbound, bounds, rules);
  Selection selection(inbound, planner, executor, events);
  SelectionResult& result = selection.result();
  const auto figures = [&] {
    result.running_total = planner.running_total();
    result.moved_count = planner.moved_count();
    result.waiting = planner.waiting();
    result.settle_wait_seconds = planner.settle_wait_seconds();
    return std::move(result);
  };
  if (!selection.complete_cut_short_moves()) return figures();
  // What waits in the destination fills the quota first; the copies just
  // completed wait there too, so it replaces their sizes.
  if (rules.top_up && rules.dest_dir != nullptr) {
    Backlog waiting;
    if (platform::Error e =
            measure_backlog(*rules.dest_dir, rules.strict_names, nullptr, &waiting, rules.packets,
                            rules.weigh ? &rules.weigh_waiting : nullptr)) {
      result.failure = Failure{"Unable to get into destination dir", e};
      return figures();
    }
    planner.count_waiting(waiting);
  }
  // The skips among the last copies count too.
  if (selection.take_turns()) (void)selection.commit();
  return figures();
}

SelectionResult select_bundles(const platform::File& source_dir, std::uint64_t max_size,
                               const Survey& survey, Executor& executor, Events& events,
                               const SelectionRules& rules) {
  const InboundSnapshot inbound = InboundSnapshot::read(source_dir, rules.now_ns, rules.packets);
  return carry_out(inbound, {max_size, survey.same_drive, survey.dest_free}, executor, events,
                   rules);
}

}  // namespace transfer
