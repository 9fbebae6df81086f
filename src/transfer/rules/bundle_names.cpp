/*
 * Builds the names a bundle or packet may be delivered under, and keeps an index of the names
 * already in a directory to find which are held or free. The index is an open-addressed hash table
 * keyed on a name's stem, so the names one bundle can take share one run of slots and a single
 * lookup gathers them. Slots hold offsets, not strings: into text lent by the caller, or into the
 * table's own buffer. taken_names and first_free_name match a delivery list against that index
 * without regard to case.
 */
#include "transfer/rules/bundle_names.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

#include "platform/ascii.h"
#include "transfer/rules/bundle_filter.h"
#include "transfer/rules/packet_names.h"

namespace transfer {
namespace {

constexpr std::string_view kSteps = "0123456789abcdefghijklmnopqrstuvwxyz";

// The name up to its last dot and the two characters after it (the whole
// name where it has no such): a bundle's delivery names differ only after it.
std::string_view stem_of(std::string_view name) {
  // "a.mo3" and "a.mo" both give "a.mo", so a name without a step character meets those that have
  // one.
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && name.size() > dot + 3) name = name.substr(0, dot + 3);
  return name;
}

// FNV-1a of the stem, case folded.
std::size_t hash_of_stem(std::string_view stem) {
  std::uint64_t hash = 14695981039346656037u;
  for (const char c : stem) {
    // Folding has to agree with equal_ignoring_case, or names that differ only in case would start
    // in different runs and be missed.
    hash ^= static_cast<unsigned char>(platform::ascii_lower(c));
    hash *= 1099511628211u;
  }
  return static_cast<std::size_t>(hash ^ (hash >> 32));
}

}  // namespace

// The name itself comes first, then the steps after its own, wrapping round: "a.mo3" gives a.mo3,
// a.mo4 up to a.moz, then a.mo0 to a.mo2, 36 names. "a.mo" has no step to leave out and gives 37.
std::vector<std::string> delivery_names(const std::string& name) {
  if (is_packet_name(name)) return packet_delivery_names(name);
  std::vector<std::string> names{name};
  if (!is_bundle_name(name)) return names;
  names.reserve(1 + kSteps.size());
  // A bundle's extension is the weekday and at most one character more.
  const std::size_t dot = name.rfind('.');
  const std::string weekday_end = name.substr(0, dot + 3);
  const bool upper =
      platform::is_ascii_upper(name[dot + 1]) && platform::is_ascii_upper(name[dot + 2]);
  std::size_t first = 0;
  std::size_t count = kSteps.size();
  if (name.size() == dot + 4) {
    const std::size_t own = kSteps.find(platform::ascii_lower(name[dot + 3]));
    if (own != std::string_view::npos) {
      first = own + 1;
      count = kSteps.size() - 1;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    const char step = kSteps[(first + i) % kSteps.size()];
    names.push_back(weekday_end + (upper ? platform::ascii_upper(step) : step));
  }
  return names;
}

TakenNames::TakenNames(const std::vector<std::string>& listing) {
  for (const std::string& name : listing) add(name);
}

// Only the first accepted text is kept, since stored slots are offsets into it. Shared ownership
// keeps it alive as long as the index.
void TakenNames::lend(std::shared_ptr<const std::string> text) {
  if (!lent_ && text && text->size() < kLent) lent_ = std::move(text);
}

// A slot is an offset plus one, so that 0 can mean empty; the kLent bit picks the text. A view
// into text_ may dangle after the next add, which can move the buffer.
std::string_view TakenNames::name_of(std::uint32_t slot) const {
  const std::string& text = (slot & kLent) != 0 ? *lent_ : text_;
  const std::string_view rest = std::string_view(text).substr((slot & ~kLent) - 1);
  return rest.substr(0, rest.find('\0'));
}

// Where `name` lies in the lent text as one of its names, plus one, with the
// mark of the lent; 0 when it lies elsewhere.
std::uint32_t TakenNames::lent_slot(std::string_view name) const {
  if (!lent_ || name.empty()) return 0;
  const std::less<const char*> before;
  const char* const begin = lent_->data();
  const char* const end = begin + lent_->size();
  // The name's end must lie strictly inside the text, so the terminator can be read; std::less
  // orders pointers even when they belong to unrelated buffers.
  if (before(name.data(), begin) || !before(name.data() + name.size(), end) ||
      name.data()[name.size()] != '\0')
    return 0;
  return static_cast<std::uint32_t>(name.data() - begin + 1) | kLent;
}

// The mask needs a power-of-two table that is not empty, so lookups test for an empty one first.
// The tag spares most reads of the text when stems differ.
TakenNames::Probe TakenNames::probe_of(std::string_view stem) const {
  const std::size_t hash = hash_of_stem(stem);
  return {hash & (slots_.size() - 1), static_cast<std::uint8_t>(hash >> 24)};
}

// Twice the slots once three quarters are taken, so that a run of slots
// stays short; or, expecting `more`, as many as they need at once.
void TakenNames::grow(std::size_t more) {
  std::size_t size = slots_.empty() ? 64 : slots_.size() * 2;
  while ((count_ + more) * 4 > size * 3) size *= 2;
  // The new table goes in before rehashing because probe_of masks by its size. The slot values
  // stay valid, as the texts don't move.
  ZeroedArray<std::uint32_t> old = std::exchange(slots_, ZeroedArray<std::uint32_t>(size));
  tags_ = ZeroedArray<std::uint8_t>(size);
  for (const std::uint32_t slot : old) {
    if (slot == 0) continue;
    const Probe probe = probe_of(stem_of(name_of(slot)));
    std::size_t i = probe.slot;
    while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = slot;
    tags_[i] = probe.tag;
  }
}

// Growing first keeps a quarter of the slots empty, which is what ends every probe loop: 64 slots
// take 48 names, and the 49th makes them 128. A repeated name is stored again.
void TakenNames::add(std::string_view name) {
  if ((count_ + 1) * 4 > slots_.size() * 3) grow(1);
  std::uint32_t slot = lent_slot(name);
  if (slot == 0) {
    // Offsets are 31 bits: 2 GiB of names is more than any directory holds.
    if (text_.size() + name.size() + 1 >= kLent)
      throw std::length_error("too many names in one directory");
    slot = static_cast<std::uint32_t>(text_.size() + 1);
    text_ += name;
    text_ += '\0';
  }
  const Probe probe = probe_of(stem_of(name));
  std::size_t i = probe.slot;
  while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
  slots_[i] = slot;
  tags_[i] = probe.tag;
  ++count_;
  if (const std::optional<std::uint32_t> number = fresh_number(name))
    fresh_numbers_.insert(*number);
}

void TakenNames::expect(std::size_t more) {
  if ((count_ + more) * 4 > slots_.size() * 3) grow(more);
}

// `count` must be at least 1. From 0xfffffffe a count of 4 ends at 1, so a number at or above
// `first`, or at or below 1, counts.
bool TakenNames::any_fresh_number(std::uint32_t first, std::uint32_t count) const {
  const std::uint32_t last = first + (count - 1);  // wraps round as the names do
  const auto from = fresh_numbers_.lower_bound(first);
  if (last >= first) return from != fresh_numbers_.end() && *from <= last;
  return from != fresh_numbers_.end() ||
         (!fresh_numbers_.empty() && *fresh_numbers_.begin() <= last);
}

bool TakenNames::near_any(std::string_view name) const {
  if (slots_.empty()) return false;
  const std::string_view stem = stem_of(name);
  const Probe probe = probe_of(stem);
  // An empty slot ends the search, since add would have put a further name of this stem there.
  for (std::size_t i = probe.slot; slots_[i] != 0; i = (i + 1) & (slots_.size() - 1))
    if (tags_[i] == probe.tag && platform::equal_ignoring_case(stem_of(name_of(slots_[i])), stem))
      return true;
  return false;
}

std::vector<std::string_view> TakenNames::near(std::string_view name) const {
  std::vector<std::string_view> entries;
  if (slots_.empty()) return entries;
  const std::string_view stem = stem_of(name);
  const Probe probe = probe_of(stem);
  for (std::size_t i = probe.slot; slots_[i] != 0; i = (i + 1) & (slots_.size() - 1)) {
    if (tags_[i] != probe.tag) continue;
    const std::string_view entry = name_of(slots_[i]);
    if (platform::equal_ignoring_case(stem_of(entry), stem)) entries.push_back(entry);
  }
  return entries;
}

bool TakenNames::taken(std::string_view name) const {
  for (const std::string_view entry : near(name))
    if (platform::equal_ignoring_case(entry, name)) return true;
  return false;
}

// Unlike taken, this wants the exact spelling.
bool TakenNames::holds(std::string_view name) const {
  if (slots_.empty()) return false;
  const Probe probe = probe_of(stem_of(name));
  for (std::size_t i = probe.slot; slots_[i] != 0; i = (i + 1) & (slots_.size() - 1))
    if (tags_[i] == probe.tag && name_of(slots_[i]) == name) return true;
  return false;
}

std::vector<std::string> taken_names(const std::vector<std::string>& delivery,
                                     const TakenNames& taken) {
  std::vector<std::string> entries;
  if (delivery.empty()) return entries;
  if (is_packet_name(delivery.front())) {
    for (const std::string& candidate : delivery)
      for (const std::string_view entry : taken.near(candidate))
        if (platform::equal_ignoring_case(entry, candidate)) entries.emplace_back(entry);
    return entries;
  }
  // One lookup serves the whole list because a bundle's delivery names share a stem; packet names
  // are looked up one by one.
  const std::vector<std::string_view> near = taken.near(delivery.front());
  for (const std::string& candidate : delivery)
    for (const std::string_view entry : near)
      if (platform::equal_ignoring_case(entry, candidate)) entries.emplace_back(entry);
  return entries;
}

// With "A.MO3" and "a.mo4" held, the list for "a.mo3" yields "a.mo5". Nothing is returned when
// every candidate is held.
std::optional<std::string> first_free_name(const std::vector<std::string>& delivery,
                                           const TakenNames& taken) {
  if (delivery.empty()) return std::nullopt;
  if (is_packet_name(delivery.front())) {
    for (const std::string& candidate : delivery)
      if (!taken.taken(candidate)) return candidate;
    return std::nullopt;
  }
  const std::vector<std::string_view> near = taken.near(delivery.front());
  for (const std::string& candidate : delivery) {
    const bool held = std::any_of(near.begin(), near.end(), [&](std::string_view entry) {
      return platform::equal_ignoring_case(entry, candidate);
    });
    if (!held) return candidate;
  }
  return std::nullopt;
}

}  // namespace transfer
