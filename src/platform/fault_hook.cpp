#include "platform/fault_hook.h"

#include <utility>

namespace platform {
namespace {

FaultHook& hook() {
  static FaultHook installed;
  return installed;
}

PretenceHook& pretence_hook() {
  static PretenceHook installed;
  return installed;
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
  }
  return "?";
}

void set_fault_hook(FaultHook installed) {
  hook() = std::move(installed);
}

int check_fault(Op op, const std::string& path) {
  return hook() ? hook()(op, path) : 0;
}

void set_pretence_hook(PretenceHook installed) {
  pretence_hook() = std::move(installed);
}

Pretence pretence_for(const std::string& path) {
  return pretence_hook() ? pretence_hook()(path) : Pretence{};
}

}  // namespace platform
