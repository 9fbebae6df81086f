// Whom an error met while moving a bundle blames, by where it came from: the
// one table that decides whether a bundle is skipped and the run goes on, or
// the run ends. Only the destination as a whole ends a run here (with the
// source directory as a whole, the log and a stop, which the driver sees
// for itself): every later bundle would meet the same.
//
//   where                      error                          verdict
//   source: open, look, read   any (EBUSY: it changed)        skip: unreadable / changed
//   source: deletion           EIO, EROFS                     run ends (the inbound itself)
//                              any other                      skip: undeletable
//   copy: writing, flushing    ENOSPC, EDQUOT, EFBIG          skip: no_space
//                              any other                      run ends
//   naming                     EEXIST                         skip: no_free_name
//                              ENOSPC, EDQUOT, EFBIG          skip: no_space
//                              EBUSY                          skip: changed
//                              EINVAL, EILSEQ, ENAMETOOLONG   skip: name_refused, where a
//                                                             plain name is taken; else ends
//                              any other                      run ends
//   waiting file, compared     any                            taken: the bundle steps on
//   destination: create, flush any other than no space        run ends
#pragma once

#include <cstdint>
#include <optional>

#include "platform/file_io.h"
#include "transfer/engine/failure.h"

namespace transfer {

enum class ErrorSite : std::uint8_t {
  source,           // opening, looking at or reading the bundle
  source_deletion,  // deleting it once its copy is logged
  copy,             // writing or flushing its copy, creating its temporary
  naming,           // giving the copy (or the rename) its name
  waiting_file,     // comparing a file that stands under one of its names
  destination,      // the destination directory itself (its flush, its listing)
};

struct ErrorClass {
  // Empty: the run ends. Else the bundle is skipped for this reason, except
  // `taken`, where the bundle steps on to its next name.
  std::optional<SkipReason> skip;
  bool taken = false;
  bool ends_run() const { return !skip && !taken; }
};

// `plain_name_taken`: whether the destination takes a plain name at the same
// call (platform::probe_plain_naming); only asked of naming errors.
ErrorClass classify(ErrorSite site, platform::Error error, bool plain_name_taken = true);

// Whether the naming error is one that asks for the plain-name probe.
bool naming_refusal(platform::Error error);

}  // namespace transfer
