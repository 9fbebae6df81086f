/*
 * Keeps one group of intended deliveries in a small file, as text that can be checked for being
 * whole. A run first calls read_left, then begin and done around each group, and remove at the
 * end. The file stays open between groups, and `length_` follows what it holds, so that begin
 * knows when an older, longer content must be cut.
 */
#include "transfer/engine/intent_record.h"

#include <cerrno>
#include <charconv>

namespace transfer {
namespace {

constexpr std::string_view kHeader = "quotamov intent 1\n";
constexpr std::string_view kEnd = "end\n";
// A record larger than this is no record of ours.
constexpr std::size_t kLargestRecord = 1 << 20;

// Text is written as its length, a colon and its bytes: names and paths
// may hold any byte.
void put_text(std::string& out, std::string_view text) {
  // The text "a b" becomes "3:a b", so a space or newline in a name cannot be taken for a
  // separator.
  out += std::to_string(text.size());
  out += ':';
  out += text;
}

bool take_number(std::string_view& in, std::uint64_t* number, char after) {
  const auto [end, error] = std::from_chars(in.data(), in.data() + in.size(), *number);
  // A number that overflows, runs to the end of the text or is followed by another character is
  // refused. With ' ' as `after`, "42 7" gives 42 and leaves "7".
  if (error != std::errc{} || end == in.data() + in.size() || *end != after) return false;
  in.remove_prefix(static_cast<std::size_t>(end - in.data()) + 1);
  return true;
}

bool take_text(std::string_view& in, std::string* text, char after) {
  std::uint64_t length = 0;
  // `length` must be below what is left, which keeps both the look at the separator and `length +
  // 1` in range.
  if (!take_number(in, &length, ':') || length >= in.size() || in[length] != after) return false;
  text->assign(in.substr(0, length));
  in.remove_prefix(length + 1);
  return true;
}

}  // namespace

std::string intent_text(const IntentGroup& group) {
  std::string text(kHeader);
  text += std::to_string(group.log_length) + ' ';
  put_text(text, group.log_path);
  text += '\n';
  put_text(text, group.dest_dir);
  text += '\n';
  for (const Intent& intent : group.intents) {
    // Inode 12, size 5 and name "x.su0" give the line "12 5 5:x.su0".
    text += std::to_string(intent.inode) + ' ' + std::to_string(intent.size) + ' ';
    put_text(text, intent.name);
    text += '\n';
  }
  text += kEnd;
  return text;
}

std::optional<IntentGroup> parse_intent(std::string_view text) {
  if (!text.starts_with(kHeader) || !text.ends_with(kEnd)) return std::nullopt;
  // The header ends in "1\n" and the end mark begins with "e", so the two cannot overlap and both
  // removals stay within the text.
  text.remove_prefix(kHeader.size());
  text.remove_suffix(kEnd.size());
  IntentGroup group;
  if (!take_number(text, &group.log_length, ' ') || !take_text(text, &group.log_path, '\n') ||
      !take_text(text, &group.dest_dir, '\n'))
    return std::nullopt;
  // Every byte before the end mark must belong to a whole line; one bad line refuses the entire
  // group.
  while (!text.empty()) {
    Intent intent;
    if (!take_number(text, &intent.inode, ' ') || !take_number(text, &intent.size, ' ') ||
        !take_text(text, &intent.name, '\n'))
      return std::nullopt;
    group.intents.push_back(std::move(intent));
  }
  return group;
}

platform::Error IntentRecord::read_left(std::optional<IntentGroup>* left) {
  left->reset();
  platform::File file;
  if (platform::Error e = platform::open_record(dir_, kIntentRecordName, false, &file))
    return e == ENOENT ? 0 : e;
  std::string text;
  if (platform::Error e = platform::read_text_at(file, 0, kLargestRecord, &text)) return e;
  if (text.size() > kLargestRecord) return 0;
  length_ = text.size();
  *left = parse_intent(text);
  // Kept open: the next group is written into it.
  file_ = std::move(file);
  return 0;
}

platform::Error IntentRecord::begin(const IntentGroup& group) {
  if (!file_.is_open()) {
    if (platform::Error e = platform::open_record(dir_, kIntentRecordName, true, &file_)) return e;
  }
  // Empty by now (done, or a new file): one write puts the group in whole.
  const std::string text = intent_text(group);
  // `begun_` and `length_` change only after the write and any cut succeeded. With 300 bytes left
  // over and a group of 120, the file is cut to 120, so that the end mark is last.
  if (platform::Error e = platform::write_file_at(file_, 0, text.data(), text.size())) return e;
  // What an emptying that failed left after it would spoil the group.
  if (length_ > text.size())
    if (platform::Error e = platform::truncate_file(file_, text.size())) return e;
  length_ = text.size();
  begun_ = true;
  return 0;
}

platform::Error IntentRecord::done() {
  if (!begun_ && !file_.is_open()) return 0;
  // If this fails, `length_` keeps the old size, and the next begin cuts what remains beyond its
  // own text.
  if (platform::Error e = platform::truncate_file(file_, 0)) return e;
  begun_ = false;
  length_ = 0;
  return 0;
}

void IntentRecord::remove() {
  // A group begun and not done keeps its file, as the next run needs it to complete the lines.
  if (!file_.is_open() || begun_) return;
  (void)file_.close();
  (void)platform::remove_entry(dir_, kIntentRecordName);
}

}  // namespace transfer
