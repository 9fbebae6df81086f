// A temporary: a file the door writes a copy into before giving it a
// bundle's name. Its File owns it, and it owns its entry in the registry of
// the temporaries open now, which it leaves as the file closes. The registry
// is shared by every thread that copies, under a lock of its own.
#pragma once

#include <string>
#include <vector>

#include "platform/file.h"

namespace platform {

class Temporary {
 public:
  // `file` is the temporary's own descriptor or handle, `directory` the one
  // of the directory it is to be named in; `path` names it to the fault
  // hook; `hidden_path` is the hidden name it was created under, empty for
  // one with no name.
  Temporary(File::Native file, File::Native directory, std::string path, std::string hidden_path);
  ~Temporary();
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  // The hidden name it still has; empty once named (or for one never named).
  const std::string& hidden_path() const { return hidden_path_; }
  // Given its bundle's name: its hidden name is gone.
  void mark_named();

 private:
  const File::Native file_;
  std::string hidden_path_;
};

// What the registry knows of one temporary open now.
struct OpenTemporary {
  File::Native file;
  File::Native directory;
  std::string path;  // for the fault hook
  bool named;
};

// The temporaries open now, as they were when asked (a copy: whatever the
// caller does with them, the registry's lock is not held).
std::vector<OpenTemporary> open_temporaries();

}  // namespace platform
