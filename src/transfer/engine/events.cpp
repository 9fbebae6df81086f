/*
 * Hands out one shared Events, built at the first call, whose inherited handlers do nothing.
 */
#include "transfer/engine/events.h"

namespace transfer {

Events& no_events() {
  static Events none;
  return none;
}

}  // namespace transfer
