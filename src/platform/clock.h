// The local date and time as the log writes it.
#pragma once

#include <string>

namespace platform {

// "MM-DD-YY HH:MM" of the current local time. The time zone is read once per
// run: reading it again for every line costs more than the line.
std::string time_stamp();

}  // namespace platform
