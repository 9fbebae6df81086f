// Drawing without colour, for those who ask for it with NO_COLOR.
#pragma once

#include <cstdint>

namespace platform {

// True when NO_COLOR is set and not empty: the screen is then drawn in the
// terminal's own colours.
bool colour_refused();

// A cell's attribute byte drawn without colour on a console whose own
// colours are `plain` (an attribute byte): those colours, the foreground's
// intensity kept, and, on a coloured background, the two swapped, so that a
// message box still stands out from the window under it.
std::uint8_t without_colour(std::uint8_t attr, std::uint8_t plain);

}  // namespace platform
