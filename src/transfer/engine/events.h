// What the engine tells of its work while it goes: the front decides what
// a sysop sees of it (the screen, the lines of a dry run, the summary).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/engine/failure.h"
#include "transfer/engine/planner.h"
#include "transfer/engine/survey.h"
#include "transfer/rules/quota.h"

namespace transfer {

class Events {
 public:
  virtual ~Events() = default;
  // The move of a bundle is about to be tried (so it is told also when the
  // move then fails).
  virtual void moving(const std::string& name) { (void)name; }
  // A bundle is moved: logged under `dest_path`, its source gone.
  virtual void moved(const std::string& name, std::uint64_t size, std::string_view dest_path) {
    (void)name, (void)size, (void)dest_path;
  }
  // A move that a crash cut short is completed: the copy under `dest_path`
  // is the bundle, logged, and its source gone.
  virtual void resumed(const std::string& name, std::uint64_t size, std::string_view dest_path) {
    (void)name, (void)size, (void)dest_path;
  }
  // The rules leave a bundle in the source for this run, for `why`.
  virtual void kept(const std::string& name, std::uint64_t size, Verdict why) {
    (void)name, (void)size, (void)why;
  }
  // With --unpacked, at a bundle's turn: what it counts toward the limit.
  virtual void weighed(const std::string& name, const Weight& weight) { (void)name, (void)weight; }
  // Something a sysop may want to know of a bundle that still moves (a kind
  // whose archive is not checked, say).
  virtual void noted(const std::string& name, const std::string& note) { (void)name, (void)note; }
  // A bundle could not be moved in this run; the run goes on.
  virtual void skipped(const Skip& skip) { (void)skip; }
  // The move of a bundle failed, and with it the run.
  virtual void failed() {}
  // A step that may take a while (a flush, a long copy, reading a large
  // inbound) is about to start: what was told so far should be seen now.
  virtual void long_step() {}
  // The filesystems of both directories, and their room.
  virtual void surveyed(const Survey& survey) { (void)survey; }
  // A hidden temporary of a dead run found in the destination (and, in a
  // run that moves, removed).
  virtual void leftover(const std::string& path, std::uint64_t size) {
    (void)path;
    (void)size;
  }
};

// Events that nobody watches.
Events& no_events();

}  // namespace transfer
