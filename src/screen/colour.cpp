/*
 * Tells whether colour is refused, and folds a coloured attribute onto the console's own two
 * colours.
 */
#include "screen/colour.h"

#include <cstdlib>

namespace platform {

bool colour_refused() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

std::uint8_t without_colour(std::uint8_t attr, std::uint8_t plain) {
  const int foreground = plain & 0x07;
  const int background = (plain >> 4) & 0x07;
  // With plain 0x07, attribute 0x1F has background 1, so it becomes 0x78.
  const bool reversed = ((attr >> 4) & 0x07) != 0;
  const int bright = attr & 0x08;
  const int fg = reversed ? background : foreground;
  const int bg = reversed ? foreground : background;
  return static_cast<std::uint8_t>((bg << 4) | bright | fg);
}

}  // namespace platform
