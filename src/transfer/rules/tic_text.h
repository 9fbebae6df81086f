// Files that a file echo's .tic control file announces belong to the file
// tosser, not the unpacker, whatever their names look like (CLIP.MOV,
// SHA256.SUM): the names on the File lines of a .tic's text.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace transfer {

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

}  // namespace transfer
