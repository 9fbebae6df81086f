#include "transfer/cli/selection_rules.h"

#include "transfer/engine/clock.h"

namespace transfer {

SelectionRules rules_of(const Options& options, const platform::File& dest_dir) {
  SelectionRules rules;
  rules.top_up = options.top_up;
  rules.dest_dir = &dest_dir;
  rules.oldest_first = options.oldest_first;
  rules.strict_names = options.strict_names;
  rules.packets = options.packets;
  rules.settle_seconds = options.settle_seconds;
  rules.now_ns = now_ns();
  return rules;
}

}  // namespace transfer
