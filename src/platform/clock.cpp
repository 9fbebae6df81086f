#include "platform/clock.h"

#include <ctime>

namespace platform {

std::string time_stamp() {
  tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[30];
  const std::size_t length = std::strftime(text, sizeof text, "%m-%d-%y %H:%M", &local);
  return std::string(text, length);
}

}  // namespace platform
