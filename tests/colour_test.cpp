#include "screen/colour.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

TEST(NoColour, AskedBySettingItToAnything) {
  const struct {
    std::optional<std::string> value;
    bool refused;
  } cases[] = {{std::nullopt, false}, {"", false}, {"1", true}, {"0", true}, {"yes", true}};
  for (const auto& c : cases) {
    if (c.value)
      setenv("NO_COLOR", c.value->c_str(), 1);
    else
      unsetenv("NO_COLOR");
    EXPECT_EQ(platform::colour_refused(), c.refused) << c.value.value_or("(unset)");
  }
  unsetenv("NO_COLOR");
}

TEST(NoColour, CellsTakeTheConsolesOwnColours) {
  const struct {
    std::uint8_t attr, plain, shown;
  } cases[] = {
      {0x0F, 0x07, 0x0F},                      // the frame: white on black is bright default
      {0x07, 0x07, 0x07}, {0x02, 0x07, 0x07},  // green text loses its colour
      {0x0A, 0x1E, 0x1E},                      // on a console of yellow on blue, bright stays
      {0x4F, 0x07, 0x78},                      // a box on red is reversed, bright kept
      {0x1E, 0x07, 0x78}, {0x87, 0x07, 0x07},  // blink is colour too
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::without_colour(c.attr, c.plain), c.shown) << int(c.attr);
}

}  // namespace
