/*
 * Sorts bundles in place by ascending modification time; equal times fall back to the name,
 * keeping the order repeatable.
 */
#include "transfer/oldest_first.h"

#include <algorithm>

namespace transfer {

void sort_oldest_first(std::vector<FoundBundle>* bundles) {
  std::sort(bundles->begin(), bundles->end(), [](const FoundBundle& a, const FoundBundle& b) {
    if (a.status.modified_ns != b.status.modified_ns)
      return a.status.modified_ns < b.status.modified_ns;
    return a.name < b.name;
  });
}

}  // namespace transfer
