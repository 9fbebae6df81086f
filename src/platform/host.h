// What the run may take for granted of the host it runs on, asked here
// rather than decided by the run itself.
#pragma once

#include <cstddef>

namespace platform {

// How many copies across filesystems are best made at once: a few keep a
// disk busier than one stream does, where the host writes them in parallel.
unsigned copy_parallelism();

// Whether two directories of equal identity (device and file number) are
// one directory. Where they are not to be trusted, only a file made in one
// and found in the other tells.
bool directory_identities_trusted();

// How many files this process may hold open at once, raised toward
// `wanted` where the host lets it (the soft limit up to the hard one).
std::size_t open_files_allowed(std::size_t wanted);

}  // namespace platform
