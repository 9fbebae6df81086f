// The survey as the run shows it, in the current window.
#pragma once

#include "transfer/engine/survey.h"

namespace transfer {

// The survey's lines in the current window.
void show_survey(const Survey& survey);

}  // namespace transfer
