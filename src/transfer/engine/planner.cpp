#include "transfer/engine/planner.h"

#include <algorithm>
#include <array>

#include "transfer/rules/bundle_filter.h"
#include "transfer/rules/oldest_first.h"
#include "transfer/rules/strict_names.h"

namespace transfer {
namespace {

std::vector<std::uint32_t> oldest_first(const InboundSnapshot& inbound) {
  std::vector<FoundBundle> found;
  found.reserve(inbound.entries().size());
  for (std::uint32_t i = 0; i < inbound.entries().size(); ++i) {
    const InboundEntry& entry = inbound.entries()[i];
    found.push_back({inbound.name(entry), entry.modified_ns, i});
  }
  sort_oldest_first(&found);
  std::vector<std::uint32_t> order;
  order.reserve(found.size());
  for (const FoundBundle& bundle : found) order.push_back(bundle.index);
  return order;
}

// Loose packets (no weekday) come after the last weekday's bundles.
std::vector<std::uint32_t> by_weekday(const InboundSnapshot& inbound) {
  std::array<std::vector<std::uint32_t>, day_masks.size() + 1> by_day;
  for (std::uint32_t i = 0; i < inbound.entries().size(); ++i) {
    const int day = day_of_bundle(inbound.name(inbound.entries()[i]));
    by_day[day < 0 ? day_masks.size() : static_cast<std::size_t>(day)].push_back(i);
  }
  std::vector<std::uint32_t> order;
  order.reserve(inbound.entries().size());
  for (const auto& day : by_day) order.insert(order.end(), day.begin(), day.end());
  return order;
}

}  // namespace

Planner::Planner(const InboundSnapshot& inbound, const QuotaBounds& bounds,
                 const SelectionRules& rules)
    : inbound_(inbound),
      bounds_(bounds),
      rules_(rules),
      order_(rules.oldest_first ? oldest_first(inbound) : by_weekday(inbound)),
      done_first_(inbound.entries().size(), false) {}

void Planner::resumed(std::uint32_t index, Fate fate, std::uint64_t size) {
  if (fate == Fate::skipped) done_first_[index] = true;
  if (fate != Fate::moved) return;
  done_first_[index] = true;
  running_total_ += size;
  ++moved_count_;
}

void Planner::count_waiting(const Backlog& waiting) {
  waiting_ = waiting;
  running_total_ = waiting.bytes;
}

// Why a file the masks matched is not a bundle for this run, before the
// quota sees it; `take` when it is one.
Verdict Planner::rule_verdict(const InboundEntry& entry) const {
  const std::string_view name = inbound_.name(entry);
  if (inbound_.announced().contains(name)) return Verdict::tic;
  if (rules_.strict_names && !is_packet_name(name) && !is_strict_bundle_name(name))
    return Verdict::strict;
  if (!entry.has_settled(rules_.settle_seconds)) return Verdict::settle;
  return Verdict::take;
}

Verdict Planner::quota_verdict() const {
  const bool first = moved_count_ == 0 && waiting_.bundles == 0;
  const Verdict verdict =
      judge_bundle(running_total_, bounds_.max_size, bounds_.same_drive, bounds_.dest_free, first);
  // Kept only because of what waits in the destination: it would have gone
  // without --top-up.
  if (verdict == Verdict::over_limit && rules_.top_up &&
      judge_bundle(running_total_ - waiting_bytes_, bounds_.max_size, bounds_.same_drive,
                   bounds_.dest_free, moved_count_ == 0) == Verdict::take)
    return Verdict::top_up;
  return verdict;
}

void Planner::note_settle_wait(const InboundEntry& entry) {
  if (entry.unchanged_seconds == InboundEntry::kChangedLater) {
    settle_unknown_ = true;
    return;
  }
  // Whole seconds, as the snapshot counts them: after this long it has.
  const std::uint64_t wait = rules_.settle_seconds - entry.seconds_unchanged();
  settle_wait_seconds_ = std::max(settle_wait_seconds_, wait);
}

Decision Planner::decide(std::uint32_t index) {
  if (!turns_started_) {
    turns_started_ = true;
    waiting_bytes_ = running_total_;
  }
  if (done_first_[index]) return {Step::pass};
  const InboundEntry& entry = inbound_.entries()[index];
  if (const Verdict left = rule_verdict(entry); left != Verdict::take) {
    if (left == Verdict::settle) note_settle_wait(entry);
    return {Step::keep, left};
  }
  const Weight* weight = nullptr;
  if (rules_.weigh) {
    weight_ = rules_.weigh(inbound_.name(entry), entry);
    weight = &weight_;
    // Handing it over would fill the disk the limit protects; one lying
    // header must not stall the bundles after it either.
    if (weight_.stated && weight_.bytes > rules_.unpack_free)
      return {Step::keep, Verdict::too_large_unpacked, weight};
    counted_[index] = weight_.bytes;
  }
  running_total_ += counted(index);
  const Verdict verdict = quota_verdict();
  // A bundle taken earlier may yet be skipped at its commit, which frees
  // its share of the limit (or the first-bundle rule) for this one.
  if (verdict != Verdict::take) return {Step::commit_first, verdict, weight};
  return {Step::move, Verdict::take, weight};
}

Decision Planner::decide_again(std::uint32_t index) {
  const Weight* weight = rules_.weigh ? &weight_ : nullptr;
  const Verdict verdict = quota_verdict();
  if (verdict != Verdict::take) {
    counted_.erase(index);
    return {Step::keep, verdict, weight};
  }
  return {Step::move, Verdict::take, weight};
}

std::uint64_t Planner::counted(std::uint32_t index) const {
  const auto found = counted_.find(index);
  return found != counted_.end() ? found->second : inbound_.entries()[index].size;
}

void Planner::feedback(std::uint32_t index, Feedback what) {
  const std::uint64_t size = counted(index);
  counted_.erase(index);
  if (what == Feedback::taken) {
    if (rules_.weigh) taken_[std::string(inbound_.name(inbound_.entries()[index]))] = size;
    ++moved_count_;
    return;
  }
  running_total_ -= std::min(running_total_, size);
}

void Planner::freed(const std::string& name, std::uint64_t size) {
  if (const auto found = taken_.find(name); found != taken_.end()) {
    size = found->second;
    taken_.erase(found);
  }
  freed(size);
}

void Planner::freed(std::uint64_t size) {
  running_total_ -= std::min(running_total_, size);
  --moved_count_;
}

}  // namespace transfer
