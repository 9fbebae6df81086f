// The one place every file-system call passes before it reaches the system,
// so that a test can fail it or end the process there. The program itself
// never sets a hook.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

enum class Op : std::uint8_t {
  open,
  list,
  status,
  read,
  write,
  writeback,
  flush,
  close,
  name,
  remove,
  lock,
  space
};

const char* op_name(Op op);

// Asked before each call with the call's kind and the path it acts on (for a
// call on an open file, the path the file was opened as). A non-zero result
// fails the call with that error number, without reaching the system.
using FaultHook = std::function<int(Op op, const std::string& path)>;

void set_fault_hook(FaultHook hook);  // an empty hook removes it

// For the host implementations: the hook's verdict on one call, 0 to go on.
int check_fault(Op op, const std::string& path);

}  // namespace platform
