// The door's sequences that are the same on every host, over the small
// steps each host's door gives (door_host.h).
//
// Sections, in order:
//   1. Hidden temporaries: their names, and the creation that never takes
//      an existing file.
//   2. Temporaries dropped.
//   3. Files other programs watch (replace_file).
//   4. Leftovers: which temporaries are dead, and their removal.
//   5. Leases: what the answer to a request for one says.
//   6. Copies: the short forms of copy_data.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string_view>

#include "platform/door_host.h"
#include "platform/fault_hook.h"
#include "platform/file_io.h"
#include "platform/path.h"
#include "platform/temporary.h"

namespace platform {
namespace {

// A name already taken is passed over for the next; this many in a row
// taken is a directory something is wrong with.
constexpr int kNameAttempts = 100;

// Numbers the process's temporaries, of every kind, from any thread.
std::atomic<unsigned> temporaries_made = 0;

std::string numbered(std::string_view prefix) {
  return std::string(prefix) + std::to_string(host::process_id()) + "-" +
         std::to_string(++temporaries_made) + ".tmp";
}

// Calls `create` with new names until one is not taken (EEXIST).
template <typename Create>
Error with_a_free_name(const Create& create) {
  Error e = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && e == EEXIST; ++attempt) e = create();
  return e;
}

constexpr std::string_view kHiddenPrefix = ".quotamov-", kHiddenSuffix = ".tmp";

// `<prefix><digits>-<digits>.tmp`, as numbered(prefix) names them.
bool is_numbered(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(kHiddenSuffix)) return false;
  name = name.substr(prefix.size(), name.size() - prefix.size() - kHiddenSuffix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  const auto digits = [](std::string_view part) {
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

}  // namespace

// ---- 1. Hidden temporaries ----

// `.quotamov-<digits>-<digits>.tmp`, as create_hidden_temporary names them.
bool is_hidden_temporary(std::string_view name) {
  return is_numbered(name, kHiddenPrefix);
}

// A hidden file, which no bundle mask finds, made anew (never an existing
// one: process ids repeat) and held at once, so that a later run removes
// only the hidden files no run holds.
Error create_hidden_temporary(const File& dir, File* temp) {
  return with_a_free_name([&] {
    const std::string path = join(dir.path(), numbered(kHiddenPrefix));
    if (Error e = check_fault(Op::open, path)) return e;
    if (Error e = host::create_hidden_file(dir, path.substr(host::name_start(path)), temp))
      return e;
    temp->adopt_temporary(std::make_unique<Temporary>(temp->native(), dir.native(), path, path));
    return Error{0};
  });
}

// An unnamed temporary's name for the fault hook, numbered as the hidden
// ones are.
std::string unnamed_temporary_path(const File& dir) {
  return join(dir.path(), "(temporary " + std::to_string(++temporaries_made) + ")");
}

// ---- 2. Temporaries dropped ----

void discard_temporary(File& temp) {
  const std::string hidden = temp.temporary() != nullptr ? temp.temporary()->hidden_path() : "";
  (void)temp.close();  // on Windows this deletes it, unless naming had begun
  if (!hidden.empty() && check_fault(Op::remove, hidden) == 0) host::remove_file(hidden);
}

// ---- 3. Files other programs watch ----

namespace {

// The start of the names of replace_file's temporaries for the file `name`:
// `.<name>.quotamov-`, then numbered as the hidden copies are. No bundle
// pattern finds them, nor a collector that reads files by their ending.
std::string replacement_prefix(const std::string& name) {
  return "." + name + std::string(kHiddenPrefix);
}

}  // namespace

Error replace_file(const std::string& path, std::string_view data) {
  const std::size_t start = host::name_start(path);
  const std::string directory = path.substr(0, start), name = path.substr(start);
  File temp;
  std::string temp_path;
  Error e = with_a_free_name([&] {
    temp_path = directory + numbered(replacement_prefix(name));
    if (Error refused = check_fault(Op::open, temp_path)) return refused;
    return host::create_held_file(temp_path, &temp);
  });
  if (e != 0) return e;
  e = write_file(temp, data.data(), data.size());
  if (e == 0) e = flush_file(temp);
  if (e == 0) e = check_fault(Op::name, path);
  // Held until it has its name: a run killed before leaves a temporary that
  // the next one can tell from a live run's.
  if (e == 0) e = host::replace_name_held(temp, path);
  if (e == 0) return temp.close();
  (void)temp.close();
  if (check_fault(Op::remove, temp_path) == 0) host::remove_file(temp_path);
  return e;
}

// ---- 4. Leftovers ----

namespace {

// The temporaries of `dir` whose names `ours` tells and that no open run
// holds; removed as they are found when `remove` is set.
template <typename Ours>
Error collect_leftovers(const File& dir, const Ours& ours, bool remove,
                        std::vector<Leftover>* found) {
  found->clear();
  if (Error e = check_fault(Op::list, dir.path())) return e;
  std::vector<std::string> names;
  if (Error e = host::list_hidden_entries(dir, &names)) return e;
  for (const std::string& name : names) {
    if (!ours(name)) continue;
    const std::string path = join(dir.path(), name);
    File file;
    std::uint64_t size = 0;
    // One that cannot be taken is a run's that is still writing it.
    if (check_fault(Op::open, path) != 0 || check_fault(Op::lock, path) != 0 ||
        !host::take_unheld_file(dir, name, &file, &size))
      continue;
    // One that may not be removed (another user's, in a sticky directory)
    // stays; the others are still looked at.
    if (remove && remove_entry(dir, name) != 0) continue;
    found->push_back({path, size});
  }
  return 0;
}

// The same for replace_file's temporaries of `path`, in its directory.
Error collect_leftovers_of(const std::string& path, bool remove, std::vector<Leftover>* found) {
  found->clear();
  const std::size_t start = host::name_start(path);
  File dir;
  if (Error e = open_directory(path.substr(0, start), &dir)) return e;
  const std::string prefix = replacement_prefix(path.substr(start));
  return collect_leftovers(
      dir, [&](std::string_view name) { return is_numbered(name, prefix); }, remove, found);
}

}  // namespace

Error remove_leftovers(const File& dir, std::vector<Leftover>* removed) {
  return collect_leftovers(dir, is_hidden_temporary, true, removed);
}

Error find_leftovers(const File& dir, std::vector<Leftover>* found) {
  return collect_leftovers(dir, is_hidden_temporary, false, found);
}

Error remove_leftovers_of(const std::string& path, std::vector<Leftover>* removed) {
  return collect_leftovers_of(path, true, removed);
}

Error find_leftovers_of(const std::string& path, std::vector<Leftover>* found) {
  return collect_leftovers_of(path, false, found);
}

// ---- 5. Leases ----

Error lease_of(Error e, Lease* lease) {
  switch (e) {
    case 0:
      *lease = Lease::held;
      return 0;
    case EAGAIN:  // a writer holds the file open
      *lease = Lease::writer_open;
      return 0;
    case EACCES:  // not the file's owner, and no right to lease others' files
    case EPERM:
      *lease = Lease::refused;
      return 0;
    case EINVAL:  // a filesystem without leases
    case ENOSYS:
    case EOPNOTSUPP:
    case ENOLCK:
      *lease = Lease::unsupported;
      return 0;
    default:
      return e;
  }
}

// ---- 6. Copies ----

Error copy_data(const File& from, const File& to, CopyMethods* methods, std::uint64_t* copied) {
  CopySide failed = CopySide::none;
  return copy_data(from, to, methods, copied, &failed);
}

Error read_text_at(const File& file, std::uint64_t offset, std::size_t most, std::string* text) {
  text->clear();
  std::array<char, 16 * 1024> buffer{};
  while (text->size() <= most) {
    std::size_t got = 0;
    const std::size_t ask = std::min(buffer.size(), most + 1 - text->size());
    if (Error e = read_file_at(file, offset + text->size(), buffer.data(), ask, &got)) return e;
    if (got == 0) break;
    text->append(buffer.data(), got);
  }
  return 0;
}

Error copy_data(const File& from, const File& to, std::uint64_t* copied) {
  CopyMethods methods;
  return copy_data(from, to, &methods, copied);
}

}  // namespace platform
