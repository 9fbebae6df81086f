// Files that a file echo's .tic control file announces belong to the file
// tosser, not the unpacker, whatever their names look like (CLIP.MOV,
// SHA256.SUM): these are read from the .tic files in the inbound.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/file_io.h"

namespace transfer {

// Of a larger .tic only this much is read: a control file is a few hundred
// bytes, and anything can arrive in an inbound.
inline constexpr std::size_t kTicReadLimit = 64 * 1024;

struct AnnouncedFiles {
  std::set<std::string> lowered_names;
  bool contains(std::string_view name) const;  // case not counted
};

// Adds the names on the File lines of one .tic's text. Lines end in CR LF,
// LF or CR; the keyword's case does not count; the name is the next word.
// Any other line, and a File line without a name, is passed over.
void add_tic_names(std::string_view text, AnnouncedFiles* announced);

// Whether a name is a .tic's (any case).
bool is_tic_name(std::string_view name);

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
