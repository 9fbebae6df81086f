// The names a bundle may be delivered under when its own is taken in the
// destination: tossers number a link's bundles of one day in the extension's
// last character, so the next free one is the name of a bundle as well.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "transfer/rules/zeroed_array.h"

namespace transfer {

// The bundle's own name first, then its extension's third character stepped
// through 0-9 and a-z from the one after its own, wrapping round to the one
// before it (.mo5: .mo6 ... .moz, .mo0 ... .mo4). An extension of only the
// weekday, or one whose third character is no letter or digit, gets every
// one of them from 0 on. Letters follow the case of the weekday's letters,
// lower case when those are mixed. A loose packet has the names of
// packet_delivery_names; any other name has only itself.
std::vector<std::string> delivery_names(const std::string& name);

// A directory's names, looked up regardless of case: the names of a
// destination that ignores case, or that an unpacker reads without it.
// Kept by their stem (the name up to its extension's second character,
// case folded), which every delivery name of a bundle shares: all of a
// bundle's names are looked up at once, and a bundle whose stem no entry
// has is told so by that one look-up. A million names take about 24 bytes
// each (the names one after another, and a table of where each starts), or
// 5 to 10 where the names are lent (a bundle's own, given it): the slot. A
// packet's fresh names do not share its stem: they are looked up one by
// one, and only where a name of their form is among the numbers they may
// have.
class TakenNames {
 public:
  TakenNames() = default;
  explicit TakenNames(const std::vector<std::string>& listing);
  // Names ended by a NUL, kept as long as this is: a name added that lies
  // there is kept as its place, without a copy of its own (the bundles'
  // own names, as the inbound's reading holds them). Only the first text
  // lent is taken.
  void lend(std::shared_ptr<const std::string> text);
  void add(std::string_view name);
  // Room for `more` names to come, made at once: a table grown by doubling
  // holds its old slots beside the new while it moves them.
  void expect(std::size_t more);
  bool taken(std::string_view name) const;
  // Whether an entry is spelled exactly so: a listing read again adds only
  // the names it had not.
  bool holds(std::string_view name) const;
  std::size_t size() const { return count_; }
  // Whether some entry has `name`'s stem: without one, every delivery name
  // of that bundle is free.
  bool near_any(std::string_view name) const;
  // The entries whose stem is `name`'s, spelled as listed.
  std::vector<std::string_view> near(std::string_view name) const;
  // Whether a name of a packet's fresh form numbered from `first` on, one
  // of `count` in a row (round past the last number), is taken: where none
  // is, of a packet's names at most its own is.
  bool any_fresh_number(std::uint32_t first, std::uint32_t count) const;

 private:
  // A slot's name: in text_, or with kLent in the lent text.
  static constexpr std::uint32_t kLent = std::uint32_t{1} << 31;
  std::string_view name_of(std::uint32_t slot) const;
  std::uint32_t lent_slot(std::string_view name) const;
  // Where a stem's run of slots starts, and the bits of its hash that a
  // slot of it holds.
  struct Probe {
    std::size_t slot;
    std::uint8_t tag;
  };
  Probe probe_of(std::string_view stem) const;
  void grow(std::size_t more);

  // The names, each ended by a NUL, which no file name holds.
  std::string text_;
  std::shared_ptr<const std::string> lent_;
  // Open addressing by stem: where a name starts in its text, plus one; 0
  // for an empty slot. Entries of one stem lie in one run of slots.
  ZeroedArray<std::uint32_t> slots_;
  // Eight more bits of each slot's hash: a slot of another stem is passed
  // over mostly without reading its name.
  ZeroedArray<std::uint8_t> tags_;
  std::size_t count_ = 0;
  std::multiset<std::uint32_t> fresh_numbers_;
};

// The entries of `taken` that are one of a bundle's `delivery` names,
// spelled as listed, in the order of those names: where an interrupted
// move may have left the bundle.
std::vector<std::string> taken_names(const std::vector<std::string>& delivery,
                                     const TakenNames& taken);

// The first of a bundle's `delivery` names that `taken` does not take.
std::optional<std::string> first_free_name(const std::vector<std::string>& delivery,
                                           const TakenNames& taken);

}  // namespace transfer
