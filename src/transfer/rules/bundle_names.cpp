#include "transfer/rules/bundle_names.h"

#include "platform/ascii.h"
#include "transfer/rules/bundle_filter.h"
#include "transfer/rules/packet_names.h"

namespace transfer {
namespace {

constexpr std::string_view kSteps = "0123456789abcdefghijklmnopqrstuvwxyz";

// The name up to its last dot and the two characters after it (the whole
// name where it has no such), case folded: a bundle's delivery names differ
// only after it.
std::string stem_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && name.size() > dot + 3) name = name.substr(0, dot + 3);
  return platform::ascii_lower(name);
}

bool holds(const std::vector<std::string>* entries, std::string_view name) {
  if (entries == nullptr) return false;
  for (const std::string& entry : *entries)
    if (platform::equal_ignoring_case(entry, name)) return true;
  return false;
}

}  // namespace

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

void TakenNames::add(const std::string& name) {
  by_stem_[stem_of(name)].push_back(name);
  if (const std::optional<std::uint32_t> number = fresh_number(name))
    fresh_numbers_.insert(*number);
}

bool TakenNames::any_fresh_number(std::uint32_t first, std::uint32_t count) const {
  const std::uint32_t last = first + (count - 1);  // wraps round as the names do
  const auto from = fresh_numbers_.lower_bound(first);
  if (last >= first) return from != fresh_numbers_.end() && *from <= last;
  return from != fresh_numbers_.end() ||
         (!fresh_numbers_.empty() && *fresh_numbers_.begin() <= last);
}

const std::vector<std::string>* TakenNames::near(std::string_view name) const {
  const auto found = by_stem_.find(stem_of(name));
  return found == by_stem_.end() ? nullptr : &found->second;
}

bool TakenNames::taken(std::string_view name) const {
  return holds(near(name), name);
}

std::vector<std::string> taken_names(const std::vector<std::string>& delivery,
                                     const TakenNames& taken) {
  std::vector<std::string> entries;
  if (delivery.empty()) return entries;
  if (is_packet_name(delivery.front())) {
    for (const std::string& candidate : delivery)
      if (const std::vector<std::string>* near = taken.near(candidate))
        for (const std::string& entry : *near)
          if (platform::equal_ignoring_case(entry, candidate)) entries.push_back(entry);
    return entries;
  }
  const std::vector<std::string>* near = taken.near(delivery.front());
  if (near == nullptr) return entries;
  for (const std::string& candidate : delivery)
    for (const std::string& entry : *near)
      if (platform::equal_ignoring_case(entry, candidate)) entries.push_back(entry);
  return entries;
}

std::optional<std::string> first_free_name(const std::vector<std::string>& delivery,
                                           const TakenNames& taken) {
  if (delivery.empty()) return std::nullopt;
  if (is_packet_name(delivery.front())) {
    for (const std::string& candidate : delivery)
      if (!taken.taken(candidate)) return candidate;
    return std::nullopt;
  }
  const std::vector<std::string>* near = taken.near(delivery.front());
  for (const std::string& candidate : delivery)
    if (!holds(near, candidate)) return candidate;
  return std::nullopt;
}

}  // namespace transfer
