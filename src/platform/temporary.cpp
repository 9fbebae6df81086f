/*
 * Keeps a process-wide list of the open temporaries, matched by their native file value. The
 * constructor adds an entry, mark_named flags it and the destructor erases it, each under the
 * registry's mutex; open_temporaries copies the list under the same lock.
 */
#include "platform/temporary.h"

#include <algorithm>
#include <mutex>

namespace platform {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<OpenTemporary> open;
};

Registry& registry() {
  // Constructed once, on the first call, even when several threads race to it.
  static Registry state;
  return state;
}

}  // namespace

Temporary::Temporary(File::Native file, File::Native directory, std::string path,
                     std::string hidden_path)
    : file_(file), hidden_path_(std::move(hidden_path)) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.open.push_back({file, directory, std::move(path), false});
}

Temporary::~Temporary() {
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  std::erase_if(r.open, [this](const OpenTemporary& entry) { return entry.file == file_; });
}

void Temporary::mark_named() {
  hidden_path_.clear();
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  for (OpenTemporary& entry : r.open)
    if (entry.file == file_) entry.named = true;
}

std::vector<OpenTemporary> open_temporaries() {
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  return r.open;
}

}  // namespace platform
