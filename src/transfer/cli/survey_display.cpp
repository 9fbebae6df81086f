/*
 * Prints the free and total bytes of the drives, as one pair of figures when source and
 * destination share a drive and as two otherwise.
 */
#include "transfer/cli/survey_display.h"

#include <cinttypes>

#include "screen/console.h"

namespace transfer {

void show_survey(const Survey& survey) {
  // On a shared drive the destination's figures stand for both, and the source's are not read.
  if (survey.same_drive) {
    platform::cprintf(
        "Source and Destination Drives are same:  Taking into account for moving\n\r");
    platform::cprintf("Work drive has %" PRIu64 " of %" PRIu64 " bytes free\n\r", survey.dest_free,
                      survey.dest_total);
    return;
  }
  platform::cprintf("Source drive has %" PRIu64 " of %" PRIu64 " bytes free\n\r",
                    survey.source_free, survey.source_total);
  platform::cprintf("Destination drive has %" PRIu64 " of %" PRIu64 " bytes free\n\r",
                    survey.dest_free, survey.dest_total);
}

}  // namespace transfer
