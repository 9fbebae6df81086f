/*
 * Sorts bundles in place by modification time, then name; `index` moves with its bundle and is
 * never compared.
 */
#include "transfer/rules/oldest_first.h"

#include <algorithm>

namespace transfer {

void sort_oldest_first(std::vector<FoundBundle>* bundles) {
  std::sort(bundles->begin(), bundles->end(), [](const FoundBundle& a, const FoundBundle& b) {
    if (a.modified_ns != b.modified_ns) return a.modified_ns < b.modified_ns;
    return a.name < b.name;
  });
}

}  // namespace transfer
