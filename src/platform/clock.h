// The local date and time as the log writes it.
#pragma once

#include <string>

namespace platform {

// "MM-DD-YY HH:MM" of the current local time, the time zone read afresh.
std::string time_stamp();

}  // namespace platform
