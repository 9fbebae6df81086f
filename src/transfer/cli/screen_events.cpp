#include "transfer/cli/screen_events.h"

#include "platform/messages.h"
#include "screen/console.h"
#include "transfer/cli/survey_display.h"

namespace transfer {

void ScreenEvents::moving(const std::string& name) {
  platform::cprintf("'Moving' %s\r\n", name.c_str());
}

// Shown as it is met; standard error waits for the screen to be given back.
void ScreenEvents::skipped(const Skip& skip) {
  platform::cprintf("'Skipped' %s: %s (%s)\r\n", skip.name.c_str(), describe(skip.reason),
                    platform::error_text(skip.failure.error).c_str());
}

void ScreenEvents::long_step() {
  platform::update_display();
}

void ScreenEvents::surveyed(const Survey& survey) {
  show_survey(survey);
}

}  // namespace transfer
