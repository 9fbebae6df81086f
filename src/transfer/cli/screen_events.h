// The engine's events drawn in the run's inner window.
#pragma once

#include <string>

#include "transfer/engine/events.h"

namespace transfer {

class ScreenEvents : public Events {
 public:
  void moving(const std::string& name) override;
  void skipped(const Skip& skip) override;
  void long_step() override;
  void surveyed(const Survey& survey) override;
};

}  // namespace transfer
