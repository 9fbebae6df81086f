#include "transfer/engine/destination.h"

#include <cerrno>

#include "transfer/engine/error_class.h"
#include "transfer/engine/same_content.h"
#include "transfer/engine/same_directory.h"
#include "transfer/rules/bundle_filter.h"
#include "transfer/rules/packet_names.h"

namespace transfer {

using platform::EntryKind;
using platform::Error;

Error open_source(const platform::File& dir, const std::string& name, platform::File* file,
                  platform::Status* status) {
  if (Error e = platform::open_bundle(dir, name, file)) return e;
  if (Error e = platform::file_status(*file, status)) return e;
  if (status->kind == EntryKind::directory) return EISDIR;
  if (status->kind != EntryKind::regular) return EINVAL;
  return 0;
}

bool same_file(const platform::Status& a, const platform::Status& b) {
  return a.device == b.device && a.inode == b.inode;
}

Destination::Destination(const platform::File& source_dir, const platform::File& dest_dir,
                         bool may_probe)
    : source_dir_(source_dir), dest_dir_(dest_dir), may_probe_(may_probe) {}

// The listing, read once per run, when it is first needed.
void Destination::list() {
  if (listed_) return;
  listed_ = true;
  // A directory, link or FIFO takes a name as a file does: a rename or a
  // naming is refused by it, and an unpacker that ignores case would meet
  // it under a bundle's name.
  TakenNames names;
  readable_ = platform::list_names(dest_dir_, [&](std::string_view name) { names.add(name); }) == 0;
  if (readable_) names_ = std::move(names);
  take_lent();
}

void Destination::lend_names(std::shared_ptr<const std::string> text, std::size_t bundles) {
  lent_ = std::move(text);
  expected_ = bundles;
  // Else the listing, when it is read, takes them.
  if (listed_) take_lent();
}

void Destination::take_lent() {
  if (!lent_) return;
  names_.lend(lent_);
  names_.expect(expected_);
}

void Destination::look_again() {
  if (!listed_) {
    list();
    return;
  }
  if (!readable_) return;
  // The bundle found free by its stem may have a name taken now.
  free_by_stem_.clear();
  (void)platform::list_names(dest_dir_, [this](std::string_view name) {
    if (names_.holds(name)) return;
    names_.add(name);
    arrived_.add(name);
  });
}

bool Destination::arrived_under(const std::string& name) const {
  return arrived_.size() != 0 && arrived_.taken(name);
}

// Built once for each bundle, however often its names are asked for.
const std::vector<std::string>& Destination::delivery_names_of(const std::string& bundle) {
  if (delivery_for_ != bundle || delivery_.empty()) {
    delivery_ = delivery_names(bundle);
    delivery_for_ = bundle;
  }
  return delivery_;
}

std::vector<std::string> Destination::taken_names(const std::string& bundle) {
  list();
  if (!readable_) return delivery_names_of(bundle);
  // A packet's 256 fresh names are made only where one of them may be taken.
  if (is_packet_name(bundle)) {
    if (!names_.any_fresh_number(first_fresh_number(bundle), kPacketFreshNames + 1))
      return transfer::taken_names({bundle}, names_);
  } else if (!names_.near_any(bundle)) {
    // A bundle's names all share its stem: where no entry has it, none is
    // taken, they need not be built, and the own name is the free one.
    free_by_stem_ = bundle;
    return {};
  }
  return transfer::taken_names(delivery_names_of(bundle), names_);
}

std::optional<std::string> Destination::free_name(const std::string& bundle) {
  list();
  // The own name first, as delivery_names gives it, without making the rest:
  // one look-up where it is free.
  if (readable_ && (free_by_stem_ == bundle || !names_.taken(bundle))) return bundle;
  if (readable_) return first_free_name(delivery_names_of(bundle), names_);
  for (const std::string& name : delivery_names_of(bundle)) {
    if (names_.taken(name)) continue;
    platform::Status status;
    // A name that cannot be looked at is tried: its naming then says.
    if (platform::entry_status(dest_dir_, name, &status) == 0 &&
        status.kind != EntryKind::missing) {
      names_.add(name);
      continue;
    }
    return name;
  }
  return std::nullopt;
}

void Destination::give(std::string_view name) {
  free_by_stem_.clear();
  names_.add(name);
}

bool Destination::one_directory() {
  if (!one_directory_) {
    platform::Status source, dest;
    one_directory_ = platform::file_status(source_dir_, &source) != 0 ||
                     platform::file_status(dest_dir_, &dest) != 0 || same_file(source, dest);
    if (*one_directory_ && may_probe_)
      one_directory_ = found_in_both(source_dir_, dest_dir_, ".quotamov-same-probe.tmp");
  }
  return *one_directory_;
}

// Two names in two directories are a rename cut short; the one file under
// one directory written two ways is the only copy there is.
bool Destination::is_link_cut_short(const platform::Status& existing,
                                    const platform::Status& source) {
  return same_file(existing, source) && existing.links == 2 && !one_directory();
}

// Compares the file under `name` with the source, byte for byte. Each
// comparison reads the source from its start through a handle of its own;
// `source_moved` when the source's name no longer holds the file looked at.
Error Destination::compare(const std::string& bundle, const platform::Status& source_status,
                           const std::string& name, WaitingCopy* found, bool* source_moved) {
  // Open to be flushed too, also when it is read-only.
  platform::File copy;
  if (platform::open_copy(dest_dir_, name, &copy) != 0) return 0;
  platform::File again;
  platform::Status again_status;
  if (open_source(source_dir_, bundle, &again, &again_status) != 0 ||
      !same_file(again_status, source_status)) {
    *source_moved = true;
    return 0;
  }
  bool same = false;
  // A file that cannot be compared is not the bundle's: its name is taken,
  // and the bundle steps on (error_class.h).
  if (Error e = same_content(again, copy, &same))
    return classify(ErrorSite::waiting_file, e).taken ? 0 : e;
  if (same) *found = {Waiting::identical, name, std::move(copy), 0};
  return 0;
}

// Two names of one file by their identities, proved by their bytes: a
// filesystem may give another file the same numbers.
Destination::SecondName Destination::second_name(const std::string& bundle,
                                                 const platform::Status& source_status,
                                                 const platform::Status& existing,
                                                 const std::string& name) {
  if (!is_link_cut_short(existing, source_status)) return SecondName::none;
  WaitingCopy identical;
  bool source_moved = false;
  const Error e = compare(bundle, source_status, name, &identical, &source_moved);
  if (source_moved) return SecondName::source_moved;
  return e == 0 && identical.kind == Waiting::identical ? SecondName::proved : SecondName::unproved;
}

WaitingCopy Destination::find_waiting_copy(const std::string& bundle,
                                           const platform::Status& source_status,
                                           const std::vector<std::string>& candidates) {
  WaitingCopy found;
  bool source_there = false;
  for (const std::string& name : candidates) {
    platform::Status existing;
    if (Error e = platform::entry_status(dest_dir_, name, &existing)) {
      found = {Waiting::other, name, {}, e};
      continue;
    }
    if (existing.kind == EntryKind::missing) continue;
    if (found.kind == Waiting::none) found = {Waiting::other, name, {}, 0};
    if (existing.kind != EntryKind::regular) continue;
    const SecondName second = second_name(bundle, source_status, existing, name);
    if (second == SecondName::proved) return {Waiting::same_file, name, {}, 0};
    if (second == SecondName::source_moved) break;
    if (second == SecondName::unproved) continue;
    if (same_file(existing, source_status)) {
      source_there = true;
      continue;
    }
    if (existing.size != source_status.size) continue;
    WaitingCopy identical;
    bool source_moved = false;
    const Error e = compare(bundle, source_status, name, &identical, &source_moved);
    if (source_moved) break;
    if (e != 0) found = {Waiting::other, name, {}, e};
    if (identical.kind == Waiting::identical) return identical;
  }
  found.source_there = source_there;
  return found;
}

TurnFinding Destination::judge_turn(const WaitingCopy& waiting) {
  if (waiting.kind == Waiting::none) return TurnFinding::free;
  if (waiting.kind != Waiting::other) return TurnFinding::complete;
  // Anything else under a name stays as it is. A source that is its own
  // destination is no bundle's fault: nothing could ever be moved.
  if (waiting.error != 0 || one_directory()) return TurnFinding::unreachable;
  // The bundle already stands there under a name someone linked it to: a
  // second name would have the unpacker take it twice.
  if (waiting.source_there) return TurnFinding::linked_there;
  return TurnFinding::free;
}

}  // namespace transfer
