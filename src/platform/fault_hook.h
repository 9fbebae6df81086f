// The one place every file-system call passes before it reaches the system,
// so that a test can fail it or end the process there. The program itself
// never sets a hook.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

enum class Op : std::uint8_t {
  open,
  list,
  status,
  read,
  write,
  writeback,
  flush,            // of a file's bytes (and of the whole filesystem it is on)
  flush_directory,  // of a directory's entries
  close,
  name,
  link,  // the hard link of a rename that cannot refuse to replace
  remove,
  lock,
  space,
  attributes,  // a copy given the owner, mode and times of its source
  lease        // a bundle's read lease (lease_bundle)
};

const char* op_name(Op op);

// Asked before each call with the call's kind and the path it acts on (for a
// call on an open file, the path the file was opened as). A non-zero result
// fails the call with that error number, without reaching the system. Asked
// from whichever thread makes the call (the copying workers too), and not
// under a lock: a hook guards its own state.
using FaultHook = std::function<int(Op op, const std::string& path)>;

void set_fault_hook(FaultHook hook);  // an empty hook removes it

// For the host implementations: the hook's verdict on one call, 0 to go on.
int check_fault(Op op, const std::string& path);

// How the files of a filesystem are made durable (see flush_files).
enum class FlushKind : std::uint8_t {
  as_the_system_says,  // asked of the filesystem itself
  whole_filesystem,    // one flush of the filesystem covers every file on it
  each_file,           // each file is flushed on its own
  none_needed          // held in memory only: nothing survives a power cut anyway
};

// What a test may make the door take a path's filesystem for, in place of
// what the system says, so that a test needs neither root nor a mount: a
// filesystem of its own (not the one of the paths beside it), one that is
// flushed in a given way, or one with so much free space.
struct Pretence {
  bool separate_filesystem = false;
  FlushKind flush = FlushKind::as_the_system_says;
  // The bytes space_of reports free (0: a full disk); the system's if none.
  std::optional<std::uint64_t> free_bytes;
};
using PretenceHook = std::function<Pretence(const std::string& path)>;

void set_pretence_hook(PretenceHook hook);  // an empty hook removes it

// For the host implementations: what the door is to take `path` for.
Pretence pretence_for(const std::string& path);

}  // namespace platform
