/*
 * Turns an error and the place it came from into a verdict on the bundle or the run. The site is
 * looked at first, because one number means different things: EBUSY at the source skips the bundle
 * as changed, at the destination it ends the run. Nothing is kept between calls.
 */
#include "transfer/engine/error_class.h"

#include <cerrno>

namespace transfer {
namespace {

// Neither a reason nor `taken` is set, which is what ends_run() tests for.
constexpr ErrorClass ends{};
constexpr ErrorClass skip(SkipReason reason) {
  return ErrorClass{reason, false};
}

bool no_space(platform::Error error) {
#ifdef EDQUOT
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC || error == EFBIG;
}

ErrorClass of_naming(platform::Error error, bool plain_name_taken) {
  if (error == EEXIST) return skip(SkipReason::no_free_name);
  if (no_space(error)) return skip(SkipReason::no_space);
  if (error == EBUSY) return skip(SkipReason::changed);
  // A destination that refuses every name is no one bundle's fault.
  if (naming_refusal(error)) return plain_name_taken ? skip(SkipReason::name_refused) : ends;
  return ends;
}

}  // namespace

bool naming_refusal(platform::Error error) {
  return error == EINVAL || error == EILSEQ || error == ENAMETOOLONG;
}

ErrorClass classify(ErrorSite site, platform::Error error, bool plain_name_taken) {
  switch (site) {
    case ErrorSite::source:
      return skip(error == EBUSY ? SkipReason::changed : SkipReason::unreadable);
    case ErrorSite::source_deletion:
      // A read-only inbound, or one that fails to write, deletes nothing.
      if (error == EIO || error == EROFS) return ends;
      return skip(SkipReason::undeletable);
    case ErrorSite::copy:
      if (error == EBUSY) return skip(SkipReason::changed);
      return no_space(error) ? skip(SkipReason::no_space) : ends;
    case ErrorSite::naming:
      return of_naming(error, plain_name_taken);
    case ErrorSite::waiting_file:
      // Whatever the error, `taken` keeps ends_run() false without a skip reason, so
      // Destination::compare reports no error and the search goes on.
      return ErrorClass{std::nullopt, true};
    case ErrorSite::destination:
      return no_space(error) ? skip(SkipReason::no_space) : ends;
  }
  return ends;
}

}  // namespace transfer
