// What a look into a bundle gives: its kind, its members as its directory
// states them, and whether it is whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace transfer::archive {

enum class Kind { none, zip, arj, lha, arc, rar4, rar5, zoo, seven_zip, packet };

// "zip", "arj", "lha", ... and "none".
std::string_view kind_name(Kind kind);

enum class Condition {
  whole,        // read consistently from start to end
  damaged,      // truncated, inconsistent, or no archive at all
  not_checked,  // a kind known by its signature whose headers cannot be read
  unreadable,   // the source failed to give bytes inside its size
};

struct Verdict {
  Condition condition = Condition::whole;
  std::string reason;  // empty when whole; short and printable otherwise
};

// One member as its header states it, for whoever wants to see them.
struct Member {
  std::string_view name;      // as stored, cut to a bounded length
  std::uint64_t stated_size;  // unpacked, as stated
  std::uint64_t data_offset;  // where its stored data begins in the bundle
  std::uint64_t data_size;    // how many bytes of the bundle it takes
};
using MemberVisitor = std::function<void(const Member&)>;

struct Listing {
  Kind kind = Kind::none;
  // Whether `unpacked` is the members' stated sizes; where it is not (a kind
  // whose sizes are not read, a member of unknown size, damage before the
  // end) the bundle counts at its file size.
  bool sizes_read = false;
  std::uint64_t members = 0;
  std::uint64_t unpacked = 0;  // saturates at 2^64-1, never wraps
  Verdict verdict;
};

}  // namespace transfer::archive
