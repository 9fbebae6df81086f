#include "transfer/engine/delivery_log.h"

#include <algorithm>
#include <cerrno>

#include "platform/file_io.h"
#include "transfer/rules/bundle_names.h"

namespace transfer {
namespace {

constexpr std::string_view kMovedFile = "Moved file ";
// The most of the log read back after a group: far more than the lines of
// one group take.
constexpr std::size_t kMostLogRead = 16u << 20;

// The messages of the log's lines "MM-DD-YY HH:MM <message>" CR LF.
void add_messages(std::string_view text, std::vector<std::string>* messages) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t space = line.find(' ', line.find(' ') + 1);
    if (space != std::string_view::npos) messages->emplace_back(line.substr(space + 1));
  }
}

}  // namespace

DeliveryLog::DeliveryLog(const platform::File& source_dir, const platform::File& dest_dir,
                         ActivityLog& log, Events& events)
    : source_dir_(source_dir),
      dest_dir_(dest_dir),
      log_(log),
      events_(events),
      record_(source_dir) {}

std::string DeliveryLog::moved_line(const std::string& target) const {
  std::string line(kMovedFile);
  return line.append(dest_dir_.path()).append(target);
}

// The messages of the lines the log got since the group began; a log that
// is no longer there has none.
platform::Error DeliveryLog::lines_since(const IntentGroup& group,
                                         std::vector<std::string>* messages) const {
  platform::File file;
  if (platform::Error e = platform::open_log_to_read(group.log_path, &file))
    return e == ENOENT ? 0 : e;
  std::string text;
  if (platform::Error e = platform::read_text_at(file, group.log_length, kMostLogRead, &text))
    return e;
  add_messages(text, messages);
  return 0;
}

// The lines a bundle of the group has since the group began: the last of
// its "Moved file" lines (under any of its names) and of its source's
// "ERROR Deleting" lines says where it ended, as far as the log knows.
// Gives the line it still needs, if any: it left the source and its file
// stands under one of its names in the destination, with no line for it.
// A copy logged whose source is still there is carried (see
// logged_before).
std::string DeliveryLog::missing_line(const IntentGroup& group, const platform::File& dest,
                                      const Intent& intent, const LoggedSince& logged) {
  const auto at = [&](const std::string& message) {
    const auto found = logged.find(message);
    return found == logged.end() ? 0 : found->second;
  };
  std::vector<std::string> lines;
  std::size_t last = at("ERROR Deleting " + source_dir_.path() + intent.name);
  std::size_t last_line = 0;
  for (const std::string& name : delivery_names(intent.name)) {
    lines.push_back(std::string(kMovedFile).append(group.dest_dir).append(name));
    if (const std::size_t here = at(lines.back()); here > last) {
      last = here;
      last_line = lines.size();
    }
  }
  const bool has_line = last_line != 0;
  platform::Status status;
  if (platform::entry_status(source_dir_, intent.name, &status) != 0) return {};
  if (status.kind != platform::EntryKind::missing) {
    if (has_line) {
      carried_.intents.push_back(intent);
      carried_lines_.push_back(lines[last_line - 1]);
    }
    return {};
  }
  if (has_line || intent.inode == 0) return {};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string name = lines[i].substr(kMovedFile.size() + group.dest_dir.size());
    if (platform::entry_status(dest, name, &status) == 0 &&
        status.kind == platform::EntryKind::regular && status.inode == intent.inode &&
        status.size == intent.size)
      return lines[i];
  }
  return {};
}

Outcome DeliveryLog::complete_left() {
  std::optional<IntentGroup> left;
  // A record that cannot be read is as none: the moves need none.
  if (record_.read_left(&left) != 0 || !left) return std::nullopt;
  platform::File other;
  const platform::File* dest = &dest_dir_;
  const bool here = left->dest_dir == dest_dir_.path() && left->log_path == log_full_path(log_);
  if (left->dest_dir != dest_dir_.path()) {
    if (platform::open_directory(left->dest_dir, &other) != 0) return std::nullopt;
    dest = &other;
  }
  std::vector<std::string> messages;
  // A log that cannot be read back cannot tell which lines it lacks: none is
  // added, rather than one twice.
  if (lines_since(*left, &messages) != 0) return std::nullopt;
  LoggedSince logged;  // each message's last place, from 1 on
  for (std::size_t i = 0; i < messages.size(); ++i) logged[messages[i]] = i + 1;
  std::vector<std::string> missing;
  for (const Intent& intent : left->intents) {
    std::string line = missing_line(*left, *dest, intent, logged);
    if (line.empty()) continue;
    events_.note("the log line of a move cut short added: " + line.substr(kMovedFile.size()));
    missing.push_back(std::move(line));
  }
  if (!missing.empty())
    if (Outcome failed = log_events(log_, missing)) return failed;
  // The record stays while it remembers a copy logged before: a kill before
  // that copy is completed must not cost the next run that knowledge. Only
  // this run's destination and log can carry it on.
  if (!here) {
    carried_ = {};
    carried_lines_.clear();
  }
  if (carried_.intents.empty()) {
    (void)record_.done();
    return std::nullopt;
  }
  carried_.log_path = left->log_path;
  carried_.log_length = left->log_length;
  carried_.dest_dir = left->dest_dir;
  return std::nullopt;
}

bool DeliveryLog::logged_before(const std::string& target) const {
  const std::string line = moved_line(target);
  return std::find(carried_lines_.begin(), carried_lines_.end(), line) != carried_lines_.end();
}

void DeliveryLog::settled(const std::string& name) {
  if (carried_.intents.empty()) return;
  std::erase_if(carried_.intents, [&](const Intent& intent) { return intent.name == name; });
  if (!carried_.intents.empty()) return;
  carried_lines_.clear();
  if (!open_) (void)record_.done();
}

Outcome DeliveryLog::begin(std::vector<Intent> intents) {
  IntentGroup group;
  if (log_path_.empty()) log_path_ = log_full_path(log_);
  group.log_path = log_path_;
  if (Outcome failed = log_length(log_, &group.log_length)) return failed;
  // The copies logged before are carried on, with the length the log had
  // then.
  if (!carried_.intents.empty()) {
    group.log_length = carried_.log_length;
    intents.insert(intents.end(), carried_.intents.begin(), carried_.intents.end());
  }
  group.dest_dir = dest_dir_.path();
  group.intents = std::move(intents);
  if (platform::Error e = record_.begin(group))
    return Failure{"Unable to write " + source_dir_.path() + kIntentRecordName, e};
  group_ = std::move(group.intents);
  next_ = 0;
  open_ = true;
  return std::nullopt;
}

// The group is in the order of the turns: each look starts past the last
// one found.
bool DeliveryLog::expects(std::string_view name) {
  for (std::size_t at = next_; at < group_.size(); ++at)
    if (group_[at].name == name) {
      next_ = at + 1;
      return true;
    }
  return false;
}

Outcome DeliveryLog::end(std::vector<Delivery>* unlogged) {
  if (!waiting_.empty()) {
    std::vector<std::string> lines;
    lines.reserve(waiting_.size());
    for (const Delivery& delivery : waiting_) lines.push_back(moved_line(delivery.target));
    if (Outcome failed = log_events(log_, lines)) {
      *unlogged = std::move(waiting_);
      waiting_.clear();
      return failed;
    }
    const std::size_t path_at = kMovedFile.size();
    for (std::size_t i = 0; i < waiting_.size(); ++i)
      events_.moved(waiting_[i].name, waiting_[i].size, std::string_view(lines[i]).substr(path_at));
    waiting_.clear();
  }
  group_.clear();
  open_ = false;
  // The lines are in: a record left unemptied would only be read back and
  // found complete. One that carries a copy logged before stays.
  if (carried_.intents.empty()) (void)record_.done();
  return std::nullopt;
}

void DeliveryLog::undone(bool all) {
  group_.clear();
  open_ = false;
  if (all && carried_.intents.empty()) (void)record_.done();
}

}  // namespace transfer
