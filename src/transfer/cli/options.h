// The command line: GNU-style options anywhere among the three arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

struct Options {
  bool help = false;
  bool version = false;
  bool quiet = false;                // nothing on standard output but what was asked for
  bool verbose = false;              // a line per bundle and the summary, screen or not
  bool dry_run = false;              // decide everything, change nothing
  bool top_up = false;               // what waits in the destination counts against the limit
  bool oldest_first = false;         // all weekdays' bundles by modification time
  bool strict_names = false;         // only names of the form 0000ABCD.MO0 are bundles
  bool packets = false;              // loose *.pkt files are handed over as bundles are
  std::uint64_t settle_seconds = 0;  // a bundle changed more recently waits
  bool unpacked = false;             // a bundle counts by its members' stated sizes
  std::string unpack_dir;            // where the tosser unpacks; empty: the destination
  bool verify = false;               // only bundles whose archive is whole move
  std::string flag_file;             // touched after a run that delivered a bundle
  std::string metrics_file;          // written at the end of every run
  std::string log_file;              // the activity log; empty for the default
  bool any_option = false;
  std::vector<std::string> arguments;  // the positional ones, in order
};

struct CommandLine {
  Options options;
  std::string error;  // empty when the line was understood
};

// argv[0] is the program's name. Options are "--name", "--name=VALUE",
// "--name VALUE", and short ones, which may be clustered ("-qn"); "--" ends
// them and a lone "-" is an argument.
CommandLine parse_command_line(int argc, const char* const argv[]);

// One line per option, for the help text.
std::string option_summary();

}  // namespace transfer
