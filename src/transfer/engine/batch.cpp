/*
 * Lists the copies' files as pointers into the batch, which adding or clearing may invalidate.
 */
#include "transfer/engine/batch.h"

namespace transfer {

std::vector<const platform::File*> Batch::files() const {
  std::vector<const platform::File*> files;
  files.reserve(copies_.size());
  for (const BatchCopy& copy : copies_) files.push_back(&copy.temp);
  return files;
}

}  // namespace transfer
