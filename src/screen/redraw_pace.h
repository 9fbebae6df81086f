// How often a host's display draws the console model while lines stream: a
// change is drawn at once when the last drawing is old enough (and the first
// time, which takes the terminal over), else held back for the next change
// or the next wait. Each drawing writes the whole screen.
#pragma once

#include <chrono>

namespace platform {

class RedrawPace {
 public:
  // A change of the model: whether it is drawn now; else it is held back.
  bool draw_change(bool active) {
    if (active && std::chrono::steady_clock::now() - drawn_at_ < kInterval) {
      pending_ = true;
      return false;
    }
    return true;
  }
  // Before anything waits: whether a change held back is to be drawn, so
  // that the screen becomes exactly the model.
  bool draw_before_wait(bool active) const { return pending_ && active; }
  // Around each drawing.
  void drawing() { pending_ = false; }
  void drawn() { drawn_at_ = std::chrono::steady_clock::now(); }
  // The screen is given up: nothing is held back any more.
  void forget() { pending_ = false; }

 private:
  static constexpr std::chrono::milliseconds kInterval{40};
  bool pending_ = false;
  std::chrono::steady_clock::time_point drawn_at_{};
};

}  // namespace platform
