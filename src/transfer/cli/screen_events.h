// The events of a run that moves: drawn in the run's windows, counted for
// the summary line and the metrics, and told on to whoever else watches.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "transfer/cli/summary.h"
#include "transfer/engine/events.h"

namespace transfer {

class ScreenEvents : public Events {
 public:
  // `tally` counts what the run did; `also` hears of every event as well.
  explicit ScreenEvents(Tally* tally, Events& also = no_events()) : tally_(tally), also_(also) {}
  void moving(const std::string& name) override;
  void moved(const std::string& name, std::uint64_t size, std::string_view dest_path) override;
  void resumed(const std::string& name, std::uint64_t size, std::string_view dest_path) override;
  void kept(const std::string& name, std::uint64_t size, Verdict why) override;
  void skipped(const Skip& skip) override;
  void weighed(const std::string& name, const Weight& weight) override;
  void noted(const std::string& name, const std::string& note) override;
  void note(const std::string& text) override;
  void failed() override;
  void long_step() override;
  void surveyed(const Survey& survey) override;
  void leftover(const std::string& path, std::uint64_t size) override;

 private:
  Tally* tally_;
  Events& also_;
  // With --unpacked: what each bundle under way was weighed at, until it
  // is moved or skipped.
  std::unordered_map<std::string, std::uint64_t> weights_;
};

}  // namespace transfer
