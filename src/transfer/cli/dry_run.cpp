#include "transfer/cli/dry_run.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/signals.h"
#include "transfer/cli/failure_report.h"
#include "transfer/cli/selection_rules.h"
#include "transfer/engine/activity_log.h"
#include "transfer/engine/failure.h"
#include "transfer/engine/mover.h"
#include "transfer/engine/same_content.h"
#include "transfer/engine/selection.h"
#include "transfer/engine/survey.h"
#include "transfer/rules/bundle_names.h"

namespace transfer {
namespace {

constexpr const char* kSourceFailed = "Unable to get into source dir";
constexpr const char* kDestFailed = "Unable to get into destination dir";
constexpr const char* kDestTaken = "Unable to Open Destination File";

// What the probe of a real run would find, asked of the rights only.
Outcome check_directory(const std::string& directory, const char* message, platform::File* dir) {
  const std::string unable = std::string(message) + " " + directory;
  if (platform::Error e = platform::check_directory_writable(directory)) return Failure{unable, e};
  if (platform::Error e = platform::open_directory(directory, dir)) return Failure{unable, e};
  return std::nullopt;
}

const char* reason(Verdict why) {
  switch (why) {
    case Verdict::take:
    case Verdict::over_limit:
      return "quota";
    case Verdict::no_room:
      return "free-space";
    case Verdict::top_up:
      return "top-up";
    case Verdict::settle:
      return "settle";
    case Verdict::strict:
      return "strict";
    case Verdict::tic:
      return "tic";
  }
  return "quota";
}

void show(const char* verb, const std::string& name, std::uint64_t size, const std::string& what) {
  std::printf("%s %s %" PRIu64 " %s\n", verb, name.c_str(), size, what.c_str());
}

// The destination's names as a real run sees them: listed once, each name
// given to a bundle added. Where the listing cannot be read, a bundle's
// delivery names are looked at one by one.
class DestNames {
 public:
  explicit DestNames(const platform::File& dest) : dest_(dest) {
    std::vector<std::string> names;
    readable_ = platform::list_files(
                    dest, [](std::string_view) { return true; }, &names) == 0;
    if (readable_) names_ = TakenNames(names);
  }
  const TakenNames& of(const std::string& bundle) {
    if (!readable_)
      for (const std::string& name : delivery_names(bundle)) {
        platform::Status status;
        if (platform::entry_status(dest_, name, &status) == 0 &&
            status.kind != platform::EntryKind::missing && !names_.taken(name))
          names_.add(name);
      }
    return names_;
  }
  void give(const std::string& name) { names_.add(name); }

 private:
  const platform::File& dest_;
  TakenNames names_;
  bool readable_ = false;
};

// Whether the bundle's move was cut short after its copy was named: the same
// bytes already stand, as another file, under one of the names it may have
// been given.
Outcome waits_in_dest(const platform::File& source, const platform::File& dest,
                      const std::string& bundle, const platform::Status& found,
                      const std::vector<std::string>& taken, bool* waiting) {
  *waiting = false;
  for (const std::string& name : taken) {
    platform::Status existing;
    if (platform::Error e = platform::entry_status(dest, name, &existing))
      return Failure{std::string(kDestTaken) + " " + dest.path() + name, e};
    const bool same_file = existing.device == found.device && existing.inode == found.inode;
    if (existing.kind != platform::EntryKind::regular || same_file || existing.size != found.size)
      continue;
    platform::File from, copy;
    if (platform::Error e = platform::open_bundle(source, bundle, &from))
      return Failure{"Unable to Open Source File " + source.path() + bundle, e};
    if (platform::open_bundle(dest, name, &copy) != 0) continue;
    if (platform::Error e = same_content(from, copy, waiting))
      return Failure{std::string(kDestTaken) + " " + dest.path() + name, e};
    if (*waiting) return std::nullopt;
  }
  return std::nullopt;
}

// What the mover would do with a bundle the quota takes: move it under its
// first free name, or skip it when another file holds every one.
BundleOutcome judge_move(const platform::File& dest, DestNames& names, const std::string& name,
                         const platform::Status& found) {
  const std::optional<std::string> free = first_free_name(name, names.of(name));
  if (!free) {
    show("skip", name, found.size, "name-taken");
    return BundleOutcome{Skip{name,
                              found.size,
                              SkipReason::no_free_name,
                              {std::string(kDestTaken) + " " + dest.path() + name, EEXIST}}};
  }
  names.give(*free);
  show("move", name, found.size, dest.path() + *free);
  return BundleOutcome{};
}

}  // namespace

int dry_run(const std::string& source_dir, const std::string& dest_dir, std::uint32_t max_size,
            const Options& options) {
  platform::File source, dest;
  if (Outcome failed = check_directory(source_dir, kSourceFailed, &source))
    return report_failure(*failed);
  if (Outcome failed = check_directory(dest_dir, kDestFailed, &dest))
    return report_failure(*failed);
  if (Outcome failed = check_log()) return report_failure(*failed);

  // What a real run would remove before it asks for the free space.
  std::vector<platform::Leftover> leftovers;
  (void)platform::find_leftovers(dest, &leftovers);
  for (const platform::Leftover& leftover : leftovers)
    std::printf("leftover %s %" PRIu64 "\n", leftover.path.c_str(), leftover.size);

  const Survey survey = measure_drives(source_dir, dest_dir);
  DestNames names(dest);
  const BundleMoves moves{
      [&](const std::string& name, std::uint64_t* size) {
        if (platform::stop_requested()) return BundleOutcome{Fate::stopped};
        platform::Status found;
        if (platform::entry_status(source, name, &found) != 0 ||
            found.kind != platform::EntryKind::regular)
          return BundleOutcome{Fate::no_bundle};
        bool waiting = false;
        const std::vector<std::string> taken = taken_names(name, names.of(name));
        if (Outcome failed = waits_in_dest(source, dest, name, found, taken, &waiting))
          return BundleOutcome{Fate::failed, *failed};
        if (!waiting) return BundleOutcome{Fate::no_bundle};
        show("keep", name, found.size, "resume");
        *size = found.size;
        return BundleOutcome{};
      },
      [&](const std::string& name, const platform::Status& found) {
        if (platform::stop_requested()) return BundleOutcome{Fate::stopped};
        return judge_move(dest, names, name, found);
      },
      [](const std::string& name, const platform::Status& found, Verdict why) {
        show("keep", name, found.size, reason(why));
      },
      {}};
  const SelectionResult selection =
      select_bundles(source, max_size, survey, moves, rules_of(options, dest));
  if (platform::stop_requested()) platform::end_by_signal();
  if (selection.failure) return report_failure(*selection.failure);
  std::printf("limit %" PRIu32 "\n", max_size);
  return 0;
}

}  // namespace transfer
