/*
 * Maps each damaged bundle's name to the size and modification time it was told with, and keeps
 * that map as text between runs. Loading fills the map, first_time compares a bundle with it and
 * updates it, and saving checks the entries against the directory before writing. Lines that do
 * not parse are dropped, so their bundles count as not yet told.
 */
#include "transfer/engine/damage_record.h"

#include <cerrno>
#include <charconv>

namespace transfer {
namespace {

// A record larger than this is no record of ours: read as none.
constexpr std::size_t kLargestRecord = 1 << 20;

// Takes a number and the single space that must follow it, and advances the text only on success.
// From "12 34 A B" two calls read 12 and 34 and leave "A B", so a name may contain spaces.
bool read_number(std::string_view& text, auto& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end == text.data() + text.size() || *end != ' ') return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  return true;
}

}  // namespace

DamageRecord DamageRecord::parse(std::string_view text) {
  DamageRecord record;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    Seen seen;
    if (!read_number(line, seen.size) || !read_number(line, seen.modified_ns) || line.empty())
      continue;
    record.entries_[std::string(line)] = seen;
  }
  return record;
}

std::string DamageRecord::text() const {
  std::string text;
  for (const auto& [name, seen] : entries_)
    text += std::to_string(seen.size) + ' ' + std::to_string(seen.modified_ns) + ' ' + name + '\n';
  return text;
}

DamageRecord DamageRecord::load(const platform::File& dir) {
  platform::File file;
  if (platform::open_bundle(dir, kDamageRecordName, &file) != 0) return {};
  std::string text;
  if (platform::read_text_at(file, 0, kLargestRecord, &text) != 0 || text.size() > kLargestRecord)
    return {};
  return parse(text);
}

bool DamageRecord::first_time(const std::string& name, const platform::Status& status) {
  const auto found = entries_.find(name);
  if (found != entries_.end() && found->second.size == status.size &&
      found->second.modified_ns == status.modified_ns)
    return false;
  // A name with a line feed could not be read back: told every time.
  if (name.find('\n') != std::string::npos) return true;
  entries_[name] = {status.size, status.modified_ns};
  changed_ = true;
  return true;
}

platform::Error DamageRecord::save(const platform::File& dir) const {
  DamageRecord kept;
  for (const auto& [name, seen] : entries_) {
    platform::Status now;
    if (platform::entry_status(dir, name, &now) != 0 || now.kind != platform::EntryKind::regular ||
        now.size != seen.size || now.modified_ns != seen.modified_ns)
      continue;
    kept.entries_[name] = seen;
  }
  // Kept entries are unchanged copies of some of entries_, so equal counts mean nothing was
  // dropped.
  if (!changed_ && kept.entries_.size() == entries_.size()) return 0;
  // The name is appended directly, so dir.path() has to end with its separator.
  const std::string path = dir.path() + kDamageRecordName;
  if (kept.entries_.empty()) {
    const platform::Error e = platform::remove_entry(dir, kDamageRecordName);
    // With nothing left to remember the file is removed, and one that never existed is already the
    // wanted result.
    return e == ENOENT ? 0 : e;
  }
  return platform::replace_file(path, kept.text());
}

}  // namespace transfer
