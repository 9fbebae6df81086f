// The command line: GNU-style options anywhere among the three arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace transfer {

struct Options {
  bool help = false;
  bool version = false;
  bool quiet = false;    // nothing on standard output but what was asked for
  bool dry_run = false;  // decide everything, change nothing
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
