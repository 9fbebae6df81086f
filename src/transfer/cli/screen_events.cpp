/*
 * Receives the events of a moving run, updates the shared tally, draws a console line for some of
 * them and then passes each one on to the second observer. A bundle's unpacked size arrives with
 * weighed, waits in weights_ under the bundle's name, and is used up by moved or dropped by
 * skipped. So weighed has to come before moved for the archive's figure to count.
 */
#include "transfer/cli/screen_events.h"

#include "platform/messages.h"
#include "screen/console.h"
#include "transfer/cli/survey_display.h"

namespace transfer {

void ScreenEvents::moving(const std::string& name) {
  platform::cprintf("'Moving' %s\r\n", name.c_str());
  also_.moving(name);
}

void ScreenEvents::moved(const std::string& name, std::uint64_t size, std::string_view dest_path) {
  ++tally_->moved_bundles;
  tally_->moved_bytes += size;
  // A bundle never weighed counts with its packed size: one of 300 bytes weighed at 900 adds 900,
  // without a weight it adds 300. Erasing the entry keeps a later bundle of the same name from
  // taking the old weight.
  if (const auto weight = weights_.find(name); weight != weights_.end()) {
    tally_->moved_unpacked += weight->second;
    weights_.erase(weight);
  } else {
    tally_->moved_unpacked += size;
  }
  also_.moved(name, size, dest_path);
}

void ScreenEvents::resumed(const std::string& name, std::uint64_t size,
                           std::string_view dest_path) {
  ++tally_->moved_bundles;
  tally_->moved_bytes += size;
  tally_->moved_unpacked += size;  // its copy's archive is not looked into
  also_.resumed(name, size, dest_path);
}

void ScreenEvents::kept(const std::string& name, std::uint64_t size, Verdict why) {
  count_kept(tally_, why);
  also_.kept(name, size, why);
}

// Shown as it is met; standard error waits for the screen to be given back.
void ScreenEvents::skipped(const Skip& skip) {
  weights_.erase(skip.name);
  // A bundle is counted as damaged or as skipped, not as both, because summary_line adds the two
  // numbers up.
  if (skip.reason == SkipReason::damaged) {
    ++tally_->damaged;
    platform::cprintf("'Damaged' %s\r\n", skip.name.c_str());
  } else {
    ++tally_->skipped;
    platform::cprintf("'Skipped' %s: %s (%s)\r\n", skip.name.c_str(), describe(skip.reason),
                      platform::error_text(skip.failure.error).c_str());
  }
  also_.skipped(skip);
}

void ScreenEvents::weighed(const std::string& name, const Weight& weight) {
  // Set by the first weighing even if no move follows, so the summary then shows an unpacked
  // figure, if only 0.
  tally_->unpacked_counted = true;
  weights_[name] = weight.bytes;
  also_.weighed(name, weight);
}

void ScreenEvents::noted(const std::string& name, const std::string& note) {
  also_.noted(name, note);
}

void ScreenEvents::note(const std::string& text) {
  also_.note(text);
}

void ScreenEvents::failed() {
  ++tally_->failed;
  also_.failed();
}

void ScreenEvents::long_step() {
  platform::update_display();
  also_.long_step();
}

void ScreenEvents::surveyed(const Survey& survey) {
  show_survey(survey);
  also_.surveyed(survey);
}

void ScreenEvents::leftover(const std::string& path, std::uint64_t size) {
  also_.leftover(path, size);
}

}  // namespace transfer
