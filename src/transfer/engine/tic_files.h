// The .tic files of the inbound, read: the files they announce are the file
// tosser's (transfer/rules/tic_text.h says which).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_io.h"
#include "transfer/rules/tic_text.h"

namespace transfer {

// Of a larger .tic only this much is read: a control file is a few hundred
// bytes, and anything can arrive in an inbound.
inline constexpr std::size_t kTicReadLimit = 64 * 1024;

// Reads the .tic files of `dir` that `tics` names; one that cannot be
// opened or read is passed over.
void read_tic_files(const platform::File& dir, const std::vector<std::string>& tics,
                    AnnouncedFiles* announced);

// Reads every *.tic (any case) among the plain files of `dir`. A .tic that
// cannot be opened or read (taken away by the file tosser meanwhile, or
// still held by the mailer) is passed over; only a directory that cannot be
// listed is an error.
[[nodiscard]] platform::Error read_announced_files(const platform::File& dir,
                                                   AnnouncedFiles* announced);

}  // namespace transfer
