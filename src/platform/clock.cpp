#include "platform/clock.h"

#include <ctime>

namespace platform {

std::string time_stamp() {
  // localtime_r, unlike localtime, does not look at the zone files again.
  static const bool zone_read = (tzset(), true);
  (void)zone_read;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[30];
  const std::size_t length = std::strftime(text, sizeof text, "%m-%d-%y %H:%M", &local);
  return std::string(text, length);
}

}  // namespace platform
