#include "transfer/selection.h"

#include <algorithm>
#include <set>
#include <vector>

#include "platform/file_io.h"
#include "platform/wildcard.h"
#include "transfer/quota.h"

namespace transfer {
namespace {

// The code point of the well-formed UTF-8 sequence at the start of `bytes`
// and its length; a length of 0 where there is none.
struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;
};

Decoded decode_utf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length;
  char32_t code, least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u, least = 0x10000;
  } else {
    return {};
  }
  if (bytes.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

// Characters that change how the text around them is shown: the direction
// marks, embeddings, overrides and isolates.
bool is_direction_control(char32_t code) {
  return code == 0x200E || code == 0x200F || code == 0x061C || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

// A name a terminal or the log would not show as it is: a control byte, a C1
// control (as a character, or as a raw byte outside UTF-8, which an 8-bit
// terminal obeys: 0x9B starts a control sequence) or a direction control,
// which reorders the text a sysop reads.
bool has_control_character(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte < 0x80) {
      ++i;
      continue;
    }
    const Decoded decoded = decode_utf8(name.substr(i));
    if (decoded.length == 0) {
      if (byte <= 0x9F) return true;
      ++i;  // a byte of another character set, shown as itself
      continue;
    }
    if (decoded.code <= 0x9F || is_direction_control(decoded.code)) return true;
    i += decoded.length;
  }
  return false;
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

int day_of_bundle(std::string_view name) {
  // Only the mask of the extension's first two letters can match: the
  // inbound may hold many other files, and this is asked of each.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot < 3) return -1;
  const char first = lower(name[dot + 1]);
  const char second = lower(name[dot + 2]);
  for (std::size_t day = 0; day < day_masks.size(); ++day) {
    if (day_masks[day][2] != first || day_masks[day][3] != second) continue;
    if (has_control_character(name) || !platform::matches_wildcard(day_masks[day], name)) return -1;
    return static_cast<int>(day);
  }
  return -1;
}

bool is_bundle_name(std::string_view name) {
  return day_of_bundle(name) >= 0;
}

std::uint64_t SelectionResult::skipped_bytes() const {
  std::uint64_t bytes = 0;
  for (const Skip& skip : skips) bytes += skip.size;
  return bytes;
}

namespace {

// Whether the selection goes on after a bundle's outcome; a stop or a
// failure is kept in `result`, a skip too.
bool goes_on(BundleOutcome&& outcome, SelectionResult& result) {
  if (outcome.fate == Fate::stopped) result.stopped = true;
  if (outcome.fate == Fate::failed) result.failure = std::move(outcome.failure);
  if (outcome.fate == Fate::skipped) result.skips.push_back(std::move(outcome.skip));
  return outcome.fate != Fate::stopped && outcome.fate != Fate::failed;
}

// Commits what was taken; each bundle skipped there was counted as moved and
// is taken out of the count again. False on a failure, kept in `result`.
bool commit(const BundleMoves& moves, SelectionResult& result) {
  if (!moves.commit) return true;
  std::vector<Skip> skipped;
  Outcome failure = moves.commit(&skipped);
  for (Skip& skip : skipped) {
    result.running_total -= std::min(result.running_total, skip.size);
    --result.moved_count;
    result.skips.push_back(std::move(skip));
  }
  if (failure) result.failure = std::move(failure);
  return !result.failure;
}

}  // namespace

SelectionResult select_bundles(const platform::File& source_dir, std::uint32_t max_size,
                               const Survey& survey, const BundleMoves& moves) {
  SelectionResult result;
  std::vector<std::string> names;
  // A directory that cannot be searched holds no bundle.
  if (platform::list_files(source_dir, is_bundle_name, &names) != 0) return result;

  // Each weekday's bundles in the order the directory gave them.
  std::array<std::vector<const std::string*>, day_masks.size()> by_day;
  for (const std::string& name : names)
    by_day[static_cast<std::size_t>(day_of_bundle(name))].push_back(&name);

  // A copy already waiting is mail the unpacker may take at any moment: its
  // move is finished before the quota can leave its source for a second
  // delivery. One skipped there is not tried again in this run.
  std::set<const std::string*> done_first;
  for (const auto& day : by_day) {
    for (const std::string* name : day) {
      std::uint64_t size = 0;
      BundleOutcome resumed = moves.resume(*name, &size);
      const Fate fate = resumed.fate;
      if (!goes_on(std::move(resumed), result)) return result;
      if (fate == Fate::skipped) done_first.insert(name);
      if (fate != Fate::moved) continue;
      done_first.insert(name);
      result.running_total += size;
      ++result.moved_count;
    }
  }

  const auto judged = [&] {
    return judge_bundle(result.running_total, max_size, survey.same_drive, survey.dest_free,
                        result.moved_count == 0);
  };
  for (const auto& day : by_day) {
    for (const std::string* name : day) {
      // Its source is gone, or, in a run that only tells, it is counted; or
      // it was skipped.
      if (done_first.contains(name)) continue;
      platform::Status bundle;
      if (platform::entry_status(source_dir, *name, &bundle) != 0 ||
          bundle.kind != platform::EntryKind::regular)
        continue;
      result.running_total += bundle.size;
      Verdict verdict = judged();
      // A bundle taken earlier may yet be skipped at its commit, which frees
      // its share of the limit (or the first-bundle rule) for this one.
      if (verdict != Verdict::take) {
        if (!commit(moves, result)) return result;
        verdict = judged();
      }
      if (verdict != Verdict::take) {
        if (moves.keep) moves.keep(*name, bundle, verdict);
        continue;
      }
      BundleOutcome moved = moves.move(*name, bundle);
      const Fate fate = moved.fate;
      // The skips among the copies committed before this bundle come first.
      if ((fate == Fate::skipped || fate == Fate::failed) && !commit(moves, result)) return result;
      if (!goes_on(std::move(moved), result)) return result;
      if (fate == Fate::moved) {
        ++result.moved_count;
      } else {
        result.running_total -= bundle.size;  // no bundle after all, or skipped
      }
    }
  }
  // The skips among the last copies count too.
  (void)commit(moves, result);
  return result;
}

}  // namespace transfer
