#include "platform/fault_hook.h"

#include <memory>
#include <mutex>
#include <utility>

namespace platform {
namespace {

// The hooks are asked from every thread that copies. Each call takes the
// hook installed at that moment and calls it outside the lock, so that a
// hook may wait (a test holding one copy back until others are done) while
// other threads ask theirs; a hook removed meanwhile lives until its last
// call returns. A hook's own state is the hook's to guard.
std::mutex& hooks_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const FaultHook>& hook() {
  static std::shared_ptr<const FaultHook> installed;
  return installed;
}

std::shared_ptr<const PretenceHook>& pretence_hook() {
  static std::shared_ptr<const PretenceHook> installed;
  return installed;
}

template <typename Hook>
void install(std::shared_ptr<const Hook>& slot, Hook hook) {
  std::shared_ptr<const Hook> next;
  if (hook) next = std::make_shared<const Hook>(std::move(hook));
  const std::lock_guard lock(hooks_mutex());
  slot.swap(next);
  // The old hook, in `next`, is released outside the lock.
}

template <typename Hook>
std::shared_ptr<const Hook> installed(const std::shared_ptr<const Hook>& slot) {
  const std::lock_guard lock(hooks_mutex());
  return slot;
}

}  // namespace

const char* op_name(Op op) {
  switch (op) {
    case Op::open:
      return "open";
    case Op::list:
      return "list";
    case Op::status:
      return "status";
    case Op::read:
      return "read";
    case Op::write:
      return "write";
    case Op::writeback:
      return "writeback";
    case Op::flush:
      return "flush";
    case Op::flush_directory:
      return "flush_directory";
    case Op::close:
      return "close";
    case Op::name:
      return "name";
    case Op::link:
      return "link";
    case Op::remove:
      return "remove";
    case Op::lock:
      return "lock";
    case Op::space:
      return "space";
    case Op::attributes:
      return "attributes";
    case Op::lease:
      return "lease";
  }
  return "?";
}

void set_fault_hook(FaultHook hook_to_install) {
  install(hook(), std::move(hook_to_install));
}

int check_fault(Op op, const std::string& path) {
  const std::shared_ptr<const FaultHook> current = installed(hook());
  return current ? (*current)(op, path) : 0;
}

void set_pretence_hook(PretenceHook hook_to_install) {
  install(pretence_hook(), std::move(hook_to_install));
}

Pretence pretence_for(const std::string& path) {
  const std::shared_ptr<const PretenceHook> current = installed(pretence_hook());
  return current ? (*current)(path) : Pretence{};
}

}  // namespace platform
