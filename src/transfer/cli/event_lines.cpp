#include "transfer/cli/event_lines.h"

namespace transfer {
namespace {

const char* skip_word(SkipReason reason) {
  switch (reason) {
    case SkipReason::unreadable:
      return "unreadable";
    case SkipReason::changed:
      return "changed";
    case SkipReason::no_space:
      return "no-space";
    case SkipReason::no_free_name:
      return "name-taken";
    case SkipReason::undeletable:
      return "undeletable";
  }
  return "unreadable";
}

}  // namespace

const char* reason_word(Verdict why) {
  switch (why) {
    case Verdict::take:
    case Verdict::over_limit:
      return "quota";
    case Verdict::no_room:
      return "free-space";
    case Verdict::top_up:
      return "top-up";
    case Verdict::settle:
      return "settle";
    case Verdict::strict:
      return "strict";
    case Verdict::tic:
      return "tic";
  }
  return "quota";
}

void EventLines::say(const char* verb, const std::string& name, std::uint64_t size,
                     std::string_view what) {
  std::string line = verb;
  line.append(1, ' ').append(name).append(1, ' ').append(std::to_string(size));
  line.append(1, ' ').append(what);
  line_(line);
}

void EventLines::moved(const std::string& name, std::uint64_t size, std::string_view dest_path) {
  say("move", name, size, dest_path);
}

void EventLines::resumed(const std::string& name, std::uint64_t size, std::string_view) {
  say("keep", name, size, "resume");
}

void EventLines::kept(const std::string& name, std::uint64_t size, Verdict why) {
  say("keep", name, size, reason_word(why));
}

void EventLines::skipped(const Skip& skip) {
  say("skip", skip.name, skip.size, skip_word(skip.reason));
}

void EventLines::leftover(const std::string& path, std::uint64_t size) {
  line_("leftover " + path + " " + std::to_string(size));
}

}  // namespace transfer
