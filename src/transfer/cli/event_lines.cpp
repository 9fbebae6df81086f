/*
 * Turns each engine event that has a line into text, hands it to the line callback, then passes
 * the event on to a second listener. The tense chosen at construction picks the wording. Unpacked
 * weights arrive in their own event before the bundle's outcome, so they are held by name until a
 * move or skip uses them up.
 */
#include "transfer/cli/event_lines.h"

#include "transfer/rules/shell_quote.h"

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
    case SkipReason::damaged:
      return "damaged";
  }
  // Reached only by a value outside the enumerators; without a default case, a compiler can warn
  // when a new reason has no word.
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
    case Verdict::too_large_unpacked:
      return "too-large-unpacked";
  }
  return "quota";
}

// Builds "<word> <quoted name> <size> <what>". Callers that have already settled the tense pass an
// empty string for the word that cannot be chosen.
void EventLines::say(const char* planned, const char* done, const std::string& name,
                     std::uint64_t size, const std::string& what) {
  std::string line = tense_ == Tense::planned ? planned : done;
  line.append(1, ' ').append(shell_quoted(name)).append(1, ' ').append(std::to_string(size));
  line.append(1, ' ').append(what);
  line_(line);
}

// A dry run with --unpacked gives both sizes; a real run's lines stay as
// they are.
void EventLines::moved(const std::string& name, std::uint64_t size, std::string_view dest_path) {
  std::string where = shell_quoted(dest_path);
  if (const auto weight = weights_.find(name); weight != weights_.end()) {
    // A planned move weighed at 5000 gets "5000 <path>" as its last part; a real run drops the
    // weight unprinted.
    if (tense_ == Tense::planned) where = std::to_string(weight->second) + " " + where;
    weights_.erase(weight);
  }
  say("move", "moved", name, size, where);
  also_.moved(name, size, dest_path);
}

// A dry run leaves a move cut short for the real run; the real run completes it.
void EventLines::resumed(const std::string& name, std::uint64_t size, std::string_view dest_path) {
  if (tense_ == Tense::planned) {
    say("keep", "", name, size, "resume");
  } else {
    say("", "resumed", name, size, shell_quoted(dest_path));
  }
  also_.resumed(name, size, dest_path);
}

void EventLines::kept(const std::string& name, std::uint64_t size, Verdict why) {
  say("keep", "kept", name, size, reason_word(why));
  also_.kept(name, size, why);
}

void EventLines::weighed(const std::string& name, const Weight& weight) {
  weights_[name] = weight.bytes;
  // The note's line therefore comes before the bundle's own, and the second listener hears noted
  // before weighed.
  if (!weight.stated) noted(name, "counted at its file size: " + weight.note);
  also_.weighed(name, weight);
}

void EventLines::noted(const std::string& name, const std::string& note) {
  // Bypasses say() because a note has no size and reads the same in both tenses.
  line_("note " + shell_quoted(name) + " " + note);
  also_.noted(name, note);
}

void EventLines::skipped(const Skip& skip) {
  weights_.erase(skip.name);
  say("skip", "skipped", skip.name, skip.size, skip_word(skip.reason));
  also_.skipped(skip);
}

void EventLines::leftover(const std::string& path, std::uint64_t size) {
  line_(std::string(tense_ == Tense::planned ? "leftover " : "removed ") + shell_quoted(path) +
        " " + std::to_string(size));
  also_.leftover(path, size);
}

}  // namespace transfer
