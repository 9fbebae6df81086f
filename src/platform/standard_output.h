// Standard output as the run sees it: whether a person watches it, and
// whether it could be written. A banner that cannot be written must not
// decide whether mail moves, so a failed write is only noted.
#pragma once

namespace platform {

bool standard_output_is_terminal();

// Whether standard output (1) or standard error (2) is the stream the
// service manager connected to its journal: JOURNAL_STREAM names that
// stream as "<device>:<inode>". Never on Windows.
bool standard_stream_is_journal(int fd);

// Flushes standard output and notes the first error it gives.
void flush_standard_output();

// The first error noted since the last reset (0 for none), after a final
// flush.
int standard_output_error();

// Forgets what was noted, at the start of a run.
void reset_standard_output();

}  // namespace platform
