// What each host's door (linux/file_io.cpp, win32/file_io.cpp) gives the
// sequences written once for every host (door_sequences.cpp): small steps,
// each one call or so of the system's, none of them asking the fault hook
// (the sequences ask it, once for each step a test may fail).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/file_io.h"

namespace platform::host {

// This process's id, for the names of its temporaries.
unsigned long process_id();

// Where the name in `path` begins: after its last separator (on Windows
// also '/' and a drive's colon), else 0.
std::size_t name_start(const std::string& path);

// A new plain file at `path` for replace_file, opened for writing, never
// through a link, and held as create_hidden_file's are (take_unheld_file
// fails on it while it is open), with the attributes of any new file:
// EEXIST when anything is there, or a cleaning run took it before it could
// be held.
Error create_held_file(const std::string& path, File* file);

// Gives the file of create_held_file, still open and held, the name `to`
// over whatever is there, as one step a reader never sees half done.
Error replace_name_held(File& file, const std::string& to);

// Removes the file at `path`, as far as it can: nothing is reported.
void remove_file(const std::string& path);

// A new hidden file `name` in `dir`, to be a temporary: EEXIST when the name
// is taken, or was lost to a cleaning run before the file could be held,
// so that another name is tried. `temp` is left open, held as no dead run's.
Error create_hidden_file(const File& dir, const std::string& name, File* temp);

// The names in `dir` that begin with a dot, where a dead run may have left
// a hidden temporary.
Error list_hidden_entries(const File& dir, std::vector<std::string>* names);

// Opens the plain file `name` in `dir` and takes it from whoever left it:
// false while an open run holds it, or when it is no plain file, or no
// longer the file under that name. `size` is its size then.
bool take_unheld_file(const File& dir, const std::string& name, File* file, std::uint64_t* size);

}  // namespace platform::host

namespace platform {

// What the sequences give each host's door.

// Whether `name` is one create_hidden_temporary gives.
bool is_hidden_temporary(std::string_view name);
// A temporary under a hidden name of its own in `dir`, through
// host::create_hidden_file, owning its registry entry.
Error create_hidden_temporary(const File& dir, File* temp);
// What an unnamed temporary in `dir` is called for the fault hook.
std::string unnamed_temporary_path(const File& dir);
// What the answer `e` to a request for a lease says: the lease (0 returned),
// or an error that is none of the answers a lease request has.
Error lease_of(Error e, Lease* lease);

}  // namespace platform
