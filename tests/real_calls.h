// The calls that change or make durable what is on disk, seen as they reach
// the system: this test program puts its own definitions of them in front of
// the C library's, and each tells an observer after (or, for a removal,
// just before) it is made. A test can so check the order of the real calls,
// not only of the door's fault hook, which is asked before each call; and
// fail a flush where the door no longer asks that hook (on its threads).
#pragma once

namespace testing_support {

enum class RealCall {
  data,              // bytes written into `fd`
  flush,             // fsync or fdatasync of `fd` (a file or a directory)
  filesystem_flush,  // syncfs of the filesystem `fd` is on
  named,             // `name` made in the directory `fd` (a link or rename)
  removing,          // `name` about to be removed from the directory `fd`
};

// Told of each call, on the thread that made it (the copying workers too);
// `name` is null where there is none. Null for none.
using RealCallObserver = void (*)(RealCall call, int fd, const char* name);
void observe_real_calls(RealCallObserver observer);

// Asked before each flush (`flush` or `filesystem_flush`), on the thread
// that makes it: a non-zero result fails the call with that error number
// without reaching the system. Null for none.
using RealCallFault = int (*)(RealCall call, int fd);
void fail_real_calls(RealCallFault fault);

}  // namespace testing_support
