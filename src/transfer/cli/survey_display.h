// The survey as the run shows it, in the current window.
#pragma once

#include <string>

#include "transfer/engine/survey.h"

namespace transfer {

// The survey's lines in the current window.
void show_survey(const Survey& survey);
// Measures and shows: what the run does.
Survey survey_drives(const std::string& source_dir, const std::string& dest_dir);

}  // namespace transfer
