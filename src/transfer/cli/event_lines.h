// The engine's events as lines of text, one each. A dry run says what it
// would do:
//   leftover <path> <size>
//   move <name> <size> <destination path>
//   move <name> <size> <unpacked> <destination path>   (with --unpacked)
//   note <name> <what>            (counted at its file size, not verified)
//   keep <name> <size> <reason>   (quota, free-space, top-up, settle, strict,
//                                  tic, too-large-unpacked; resume for a move
//                                  cut short)
//   skip <name> <size> <reason>   (name-taken, unreadable, changed,
//                                  no-space, undeletable, damaged)
// A run that moves (-v) says what it did, in the past tense: "removed",
// "moved", "resumed" (a move cut short, now completed), "kept", "skipped".
// Names and paths are quoted as a shell reads them back (shell_quoted), so
// that a name with blanks is one field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "transfer/engine/events.h"

namespace transfer {

enum class Tense : std::uint8_t {
  planned,  // a dry run's
  done,     // a real run's
};

class EventLines : public Events {
 public:
  // Each line goes to `line`; every event is told on to `also` as well.
  EventLines(std::function<void(const std::string&)> line, Tense tense, Events& also = no_events())
      : line_(std::move(line)), tense_(tense), also_(also) {}
  void moving(const std::string& name) override { also_.moving(name); }
  void moved(const std::string& name, std::uint64_t size, std::string_view dest_path) override;
  void resumed(const std::string& name, std::uint64_t size, std::string_view dest_path) override;
  void kept(const std::string& name, std::uint64_t size, Verdict why) override;
  void skipped(const Skip& skip) override;
  void weighed(const std::string& name, const Weight& weight) override;
  void noted(const std::string& name, const std::string& note) override;
  void failed() override { also_.failed(); }
  void long_step() override { also_.long_step(); }
  void surveyed(const Survey& survey) override { also_.surveyed(survey); }
  void leftover(const std::string& path, std::uint64_t size) override;

 private:
  void say(const char* planned, const char* done, const std::string& name, std::uint64_t size,
           const std::string& what);

  std::function<void(const std::string&)> line_;
  Tense tense_;
  Events& also_;
  // With --unpacked: what each bundle under way was weighed at.
  std::unordered_map<std::string, std::uint64_t> weights_;
};

// The word for why a bundle is kept, as the lines give it.
const char* reason_word(Verdict why);

}  // namespace transfer
