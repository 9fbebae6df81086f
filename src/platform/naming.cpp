// Whose fault a refused naming is, and the probe that tells it: the same on
// every host, made of the door's own calls.
#include <cerrno>
#include <chrono>
#include <string>

#include "platform/file_io.h"

namespace platform {
namespace {

constexpr int kProbeAttempts = 10;

bool refuses_a_name(Error e) {
  return e == EINVAL || e == EILSEQ || e == ENAMETOOLONG;
}

}  // namespace

NamingFault naming_fault(Error refusal, bool plain_name_taken) {
  if (refusal == EFBIG) return NamingFault::size;
  if (refuses_a_name(refusal) && plain_name_taken) return NamingFault::name;
  return NamingFault::destination;
}

Error probe_plain_naming(const File& dir, bool* taken) {
  *taken = false;
  // Letters, digits and dashes, short, hidden from the unpacker; the clock
  // keeps it apart from another run's probe.
  static unsigned counter = 0;
  const auto stamp = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
  Error e = EEXIST;
  for (int attempt = 0; attempt < kProbeAttempts && e == EEXIST; ++attempt) {
    File probe;
    // A directory that refuses even the hidden name of a new file refuses
    // plain names.
    if (Error made = create_temporary(dir, &probe)) return refuses_a_name(made) ? 0 : made;
    const std::string name =
        ".quotamov-probe-" + std::to_string(stamp) + "-" + std::to_string(++counter);
    e = name_temporary(probe, dir, name);
    if (e == 0) {
      (void)probe.close();
      (void)remove_entry(dir, name);
    } else {
      discard_temporary(probe);
    }
  }
  if (e == 0) {
    *taken = true;
    return 0;
  }
  return refuses_a_name(e) ? 0 : e;
}

}  // namespace platform
