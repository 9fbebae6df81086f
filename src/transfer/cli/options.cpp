/*
 * Turns argv into a CommandLine by looking options up in one constant table, from which the help
 * text is also made. LineReader walks the words once and sorts each into a positional argument,
 * the "--" marker, a long option or a cluster of short ones. The error string doubles as the stop
 * signal: the first message ends the walk, and what was read before it stays in the result. To be
 * parsed and listed, a new option needs a table row and a field in Options.
 */
#include "transfer/cli/options.h"

#include <array>
#include <cstdint>
#include <utility>

namespace transfer {
namespace {

// A whole number of seconds: digits only, no sign, and not past what the
// count holds.
bool read_seconds(std::string_view value, std::uint64_t* seconds) {
  // Without this test "--settle=" would skip the loop and pass as 0.
  if (value.empty()) return false;
  // Summed up in a local, so that a refused value leaves the caller's number as it was.
  std::uint64_t number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as the product could wrap. After 1844674407370955161 a digit 5
    // still fits, giving UINT64_MAX; for a digit 6 the bound drops to 1844674407370955160 and the
    // value is refused.
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  *seconds = number;
  return true;
}

// A file name: anything but nothing.
bool read_path(std::string_view value, std::string* path) {
  // An empty path in Options means the option was not given, so "--log=" has to be an error.
  if (value.empty()) return false;
  *path = value;
  return true;
}

// One row of the table. value_name decides whether the parser fetches a value at all; flag rows
// return their own assignment, true, as the sign of acceptance. The lambdas capture nothing, so
// they convert to plain function pointers and the table can be constexpr.
struct OptionEntry {
  const char* long_name;
  char short_name;         // 0 for none
  const char* value_name;  // null for an option that takes no value
  const char* help;
  // Records the option; false for a value it does not accept.
  bool (*apply)(Options& options, std::string_view value);
};

// Every option of the program. One that takes a value names it and checks it
// in `apply`.
constexpr std::array kOptions = {
    OptionEntry{"help", 'h', nullptr, "show this text and exit",
                [](Options& o, std::string_view) { return o.help = true; }},
    OptionEntry{"version", 'V', nullptr, "show the version and exit",
                [](Options& o, std::string_view) { return o.version = true; }},
    // -q and -v undo each other: the last one given wins, so that a command
    // line can override the options of a configuration file.
    OptionEntry{"quiet", 'q', nullptr, "no banner, waiting line or summary on standard output",
                [](Options& o, std::string_view) {
                  o.verbose = false;
                  return o.quiet = true;
                }},
    OptionEntry{"verbose", 'v', nullptr, "a line per bundle handled, then the summary",
                [](Options& o, std::string_view) {
                  // So "-qv" ends up verbose and "-vq" quiet.
                  o.quiet = false;
                  return o.verbose = true;
                }},
    OptionEntry{"dry-run", 'n', nullptr, "show what would be moved and kept, and change nothing",
                [](Options& o, std::string_view) { return o.dry_run = true; }},
    OptionEntry{"top-up", 0, nullptr, "count what waits in the destination into the limit",
                [](Options& o, std::string_view) { return o.top_up = true; }},
    OptionEntry{"oldest-first", 0, nullptr, "take the bundles oldest first, whatever the weekday",
                [](Options& o, std::string_view) { return o.oldest_first = true; }},
    OptionEntry{"strict-names", 0, nullptr, "only names like 0000ABCD.MO0 are bundles",
                [](Options& o, std::string_view) { return o.strict_names = true; }},
    OptionEntry{"packets", 0, nullptr, "hand loose packets (*.pkt) over with the bundles",
                [](Options& o, std::string_view) { return o.packets = true; }},
    OptionEntry{"settle", 0, "SECONDS", "leave a bundle changed less than SECONDS ago",
                [](Options& o, std::string_view v) { return read_seconds(v, &o.settle_seconds); }},
    OptionEntry{"unpacked", 0, nullptr, "count each bundle by what its archive says it unpacks to",
                [](Options& o, std::string_view) { return o.unpacked = true; }},
    OptionEntry{"unpack-dir", 0, "DIR", "with --unpacked: the tosser unpacks in DIR, not DEST",
                [](Options& o, std::string_view v) { return read_path(v, &o.unpack_dir); }},
    OptionEntry{"verify", 0, nullptr, "move only bundles whose archive is whole",
                [](Options& o, std::string_view) { return o.verify = true; }},
    OptionEntry{"flag", 0, "FILE", "create or touch FILE after a run that moved a bundle",
                [](Options& o, std::string_view v) { return read_path(v, &o.flag_file); }},
    OptionEntry{"metrics", 0, "FILE", "write the run's figures for monitoring to FILE",
                [](Options& o, std::string_view v) { return read_path(v, &o.metrics_file); }},
    OptionEntry{"log", 0, "FILE", "keep the activity log in FILE, not ./QUOTAMOV.LOG",
                [](Options& o, std::string_view v) { return read_path(v, &o.log_file); }},
};

// Matches the full name only: "--verb" is unknown, not short for "--verbose". The result points
// into the static table and stays valid.
const OptionEntry* find_long(std::string_view name) {
  for (const OptionEntry& entry : kOptions)
    if (name == entry.long_name) return &entry;
  return nullptr;
}

const OptionEntry* find_short(char name) {
  for (const OptionEntry& entry : kOptions)
    if (entry.short_name != 0 && name == entry.short_name) return &entry;
  return nullptr;
}

std::string quoted(std::string_view text) {
  std::string quoted_text;
  quoted_text.reserve(text.size() + 2);
  quoted_text.push_back('"');
  quoted_text.append(text);
  quoted_text.push_back('"');
  return quoted_text;
}

// Returns an empty string on success, else the message, which uses the long name: "--settle 5m"
// gives invalid value "5m" for --settle. any_option is set even for a refused value;
// run_command_line uses it to tell a bare call from a line that lost an argument.
std::string apply(const OptionEntry& entry, Options& options, std::string_view value) {
  options.any_option = true;
  if (entry.apply(options, value)) return {};
  return "invalid value " + quoted(value) + " for --" + entry.long_name;
}

// Reads one command line, word by word.
class LineReader {
 public:
  LineReader(int argc, const char* const argv[]) : argc_(argc), argv_(argv) {}
  CommandLine read();

 private:
  void word(std::string_view word);
  void long_option(std::string_view word);
  void short_options(std::string_view word);
  // The value of an option that takes one from the next word.
  bool next_word_value(std::string_view shown, std::string_view* value);

  int argc_;
  const char* const* argv_;
  // Starts past the program's name. next_word_value moves it too, so a word consumed as a value is
  // not read again as an option or argument.
  int at_ = 1;
  bool options_ended_ = false;
  CommandLine line_;
};

CommandLine LineReader::read() {
  for (; at_ < argc_ && line_.error.empty(); ++at_) word(argv_[at_]);
  // A member is not moved implicitly on return. This empties the reader, so read() serves one
  // call.
  return std::move(line_);
}

void LineReader::word(std::string_view word) {
  // The size test comes before word[0] and makes both "" and "-" arguments.
  if (options_ended_ || word.size() < 2 || word[0] != '-') {
    line_.options.arguments.emplace_back(word);
  } else if (word == "--") {
    options_ended_ = true;
  } else if (word.starts_with("--")) {
    long_option(word);
  } else {
    short_options(word);
  }
}

// Takes the next word whatever it looks like: "--log -q" names a file "-q". On failure the error
// is already set, so callers just return.
bool LineReader::next_word_value(std::string_view shown, std::string_view* value) {
  if (at_ + 1 >= argc_) {
    line_.error = "option " + std::string(shown) + " needs a value";
    return false;
  }
  *value = argv_[++at_];
  return true;
}

// "--name", "--name=VALUE" or "--name VALUE".
void LineReader::long_option(std::string_view word) {
  constexpr std::size_t npos = std::string_view::npos;
  const std::size_t equals = word.find('=');
  // For "--settle=30" equals is 8, so six characters from index 2 give "settle". Only the first
  // "=" splits: "--log=a=b" has the value "a=b".
  const std::string_view name = word.substr(2, equals == npos ? npos : equals - 2);
  const OptionEntry* entry = find_long(name);
  if (entry == nullptr) {
    line_.error = "unknown option " + quoted(word.substr(0, equals));
    return;
  }
  std::string_view value;
  if (entry->value_name == nullptr) {
    // Even an empty value is refused, as in "--quiet=".
    if (equals != npos) {
      line_.error = "option --" + std::string(entry->long_name) + " takes no value";
      return;
    }
  } else if (equals != npos) {
    value = word.substr(equals + 1);
  } else if (!next_word_value(word, &value)) {
    return;
  }
  line_.error = apply(*entry, line_.options, value);
}

// Short options, clustered; one that takes a value takes the rest of the
// word, or the next word.
void LineReader::short_options(std::string_view word) {
  // Starts past the dash. "-qn" applies quiet, then dry-run; "-qx" applies quiet, then reports
  // "-x" alone.
  for (std::size_t at = 1; at < word.size() && line_.error.empty(); ++at) {
    const OptionEntry* entry = find_short(word[at]);
    if (entry == nullptr) {
      line_.error = "unknown option " + quoted(std::string("-") + word[at]);
      return;
    }
    std::string_view value;
    if (entry->value_name == nullptr) {
      line_.error = apply(*entry, line_.options, value);
      continue;
    }
    if (at + 1 < word.size()) {
      value = word.substr(at + 1);
    } else if (!next_word_value(std::string("-") + word[at], &value)) {
      return;
    }
    line_.error = apply(*entry, line_.options, value);
    return;
  }
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const argv[]) {
  return LineReader(argc, argv).read();
}

std::string option_summary() {
  std::string text;
  for (const OptionEntry& entry : kOptions) {
    std::string left = "  ";
    // Four spaces stand in for "-x, " so that the long names line up.
    left += entry.short_name != 0 ? std::string("-") + entry.short_name + ", " : "    ";
    left += std::string("--") + entry.long_name;
    if (entry.value_name != nullptr) left += std::string(" ") + entry.value_name;
    // Only ever pads, since resize would cut a longer text. The widest rows take 22 columns, which
    // leaves two spaces before the help.
    if (left.size() < 24) left.resize(24, ' ');
    text += left + entry.help + "\n";
  }
  return text;
}

}  // namespace transfer
