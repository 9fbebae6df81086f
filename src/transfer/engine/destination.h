// The destination as both the run and the dry run see it: its names, listed
// once and looked up regardless of case; the name a bundle goes under; and
// what a move cut short left under one of a bundle's names. The mover and
// the dry run ask these same questions, so that the dry run tells what the
// run then does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/file_io.h"
#include "transfer/rules/bundle_names.h"

namespace transfer {

// The source as found: a plain file, never through a link or a FIFO.
[[nodiscard]] platform::Error open_source(const platform::File& dir, const std::string& name,
                                          platform::File* file, platform::Status* status);

// Whether two statuses are of one file.
bool same_file(const platform::Status& a, const platform::Status& b);

// A file already under one of a bundle's names in the destination.
enum class Waiting : std::uint8_t {
  none,       // no name of the bundle is taken
  identical,  // a copy with the source's bytes: a move cut short after naming it
  same_file,  // the source itself under a second name: a rename cut short
  other,      // something else takes a name
};

struct WaitingCopy {
  Waiting kind = Waiting::none;
  std::string name;           // in the destination
  platform::File file;        // open, for an identical copy
  platform::Error error = 0;  // why a name could not be looked at or compared
  bool source_there = false;  // a name holds the source itself, as someone's link
};

// What the bundle's turn finds in the destination, before it is moved.
enum class TurnFinding : std::uint8_t {
  free,          // it goes under its first free name (there may be none)
  complete,      // a move cut short waits: it is completed
  unreachable,   // a name cannot be looked at, or source and destination are one: the run fails
  linked_there,  // it already stands there under a name someone linked it to: skipped
};

class Destination {
 public:
  // The directories are open and outlive this.
  // `may_probe`: identities that agree are proved by a probe file made in
  // the source and looked for in the destination (a run's); else they are
  // taken as they are (a dry run's, which writes nothing).
  Destination(const platform::File& source_dir, const platform::File& dest_dir,
              bool may_probe = false);

  // The destination names under which a move of this bundle cut short may
  // wait: the taken ones of its delivery names, or, without a listing, all.
  std::vector<std::string> taken_names(const std::string& bundle);

  // The first delivery name of the bundle that no entry takes, case not
  // counted, and that no bundle of this run was given; give() it once it is
  // given. Empty when every name is taken. Without a listing (a drop box)
  // the names are looked at one by one.
  std::optional<std::string> free_name(const std::string& bundle);
  // A name given that lies in the lent names is kept as its place there.
  void give(std::string_view name);
  // The bundles' own names, each ended by a NUL (the inbound's reading),
  // and how many bundles may be given a name.
  void lend_names(std::shared_ptr<const std::string> text, std::size_t bundles);

  // Reads the listing again and adds the names it did not have: entries
  // another program made since, in whatever case. Nothing where the
  // directory could not be listed the first time, or cannot be now (the
  // naming then says what is wrong).
  void look_again();
  // Whether an entry that a later listing found takes `name`, case not
  // counted: a name chosen before it came is to be chosen again.
  bool arrived_under(const std::string& name) const;
  // How many names the listing (read now if it has not been) and the run's
  // own give.
  std::size_t names_known() {
    list();
    return names_.size();
  }

  // The source and the destination are one directory (given twice, or
  // written two ways): then a file under both names is one name, not two.
  // Directories that cannot be told apart count as one. Identities only
  // guide: two filesystems may repeat them.
  bool one_directory();

  // Looks through `candidates` for what a move cut short left there: an
  // identical copy, or the source itself under a second name of a rename
  // that had to link and then unlink. The first such is taken; `other` says
  // only that some name is taken by something else.
  WaitingCopy find_waiting_copy(const std::string& bundle, const platform::Status& source_status,
                                const std::vector<std::string>& candidates);

  // At a bundle's own turn: what `waiting` (found under its taken names)
  // means for its move.
  TurnFinding judge_turn(const WaitingCopy& waiting);

 private:
  void list();
  void take_lent();
  const std::vector<std::string>& delivery_names_of(const std::string& bundle);
  bool is_link_cut_short(const platform::Status& existing, const platform::Status& source);
  enum class SecondName : std::uint8_t { none, proved, unproved, source_moved };
  SecondName second_name(const std::string& bundle, const platform::Status& source_status,
                         const platform::Status& existing, const std::string& name);
  platform::Error compare(const std::string& bundle, const platform::Status& source_status,
                          const std::string& name, WaitingCopy* found, bool* source_moved);

  const platform::File& source_dir_;
  const platform::File& dest_dir_;
  // The names of the destination's entries of every kind, listed once (and
  // again where look_again is asked), with each name this run gives a bundle
  // added. Where the listing cannot be read, every delivery name is looked
  // at.
  TakenNames names_;
  // The entries found by a listing read again that the first had not.
  TakenNames arrived_;
  std::shared_ptr<const std::string> lent_;
  std::size_t expected_ = 0;
  bool listed_ = false;
  bool readable_ = false;
  bool may_probe_ = false;
  std::optional<bool> one_directory_;
  // The bundle whose stem taken_names last found in no entry, until a name
  // is given: its free name is its own, with no second look-up.
  std::string free_by_stem_;
  // The delivery names of the bundle last asked about.
  std::string delivery_for_;
  std::vector<std::string> delivery_;
};

}  // namespace transfer
