// The engine's events as the dry run prints them, one line each:
//   leftover <path> <size>
//   move <name> <size> <destination path>
//   keep <name> <size> <reason>   (quota, free-space, top-up, settle, strict,
//                                  tic; resume for a move cut short)
//   skip <name> <size> <reason>   (name-taken, unreadable, changed,
//                                  no-space, undeletable)
// A real run's events make the same lines of what it did.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "transfer/engine/events.h"

namespace transfer {

class EventLines : public Events {
 public:
  explicit EventLines(std::function<void(const std::string&)> line) : line_(std::move(line)) {}
  void moved(const std::string& name, std::uint64_t size, std::string_view dest_path) override;
  void resumed(const std::string& name, std::uint64_t size, std::string_view dest_path) override;
  void kept(const std::string& name, std::uint64_t size, Verdict why) override;
  void skipped(const Skip& skip) override;
  void leftover(const std::string& path, std::uint64_t size) override;

 private:
  void say(const char* verb, const std::string& name, std::uint64_t size, std::string_view what);

  std::function<void(const std::string&)> line_;
};

// The word for why a bundle is kept, as the lines give it.
const char* reason_word(Verdict why);

}  // namespace transfer
