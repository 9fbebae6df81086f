/*
 * Parses the command line against one table, kOptions, which also supplies the help text.
 * parse_command_line walks the words from left to right: an option is looked up by find_long or
 * find_short and recorded through apply, and other words are collected as arguments. The error
 * text doubles as the stop signal: the first error ends the walk, while whatever was recorded
 * before it stays in the options.
 */
#include "transfer/options.h"

#include <array>

namespace transfer {
namespace {

struct OptionSpec {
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
    OptionSpec{"help", 'h', nullptr, "show this text and exit",
               [](Options& o, std::string_view) { return o.help = true; }},
    OptionSpec{"version", 'V', nullptr, "show the version and exit",
               [](Options& o, std::string_view) { return o.version = true; }},
    OptionSpec{"quiet", 'q', nullptr, "no banner, waiting line or summary on standard output",
               [](Options& o, std::string_view) { return o.quiet = true; }},
    OptionSpec{"dry-run", 'n', nullptr, "show what would be moved and kept, and change nothing",
               [](Options& o, std::string_view) { return o.dry_run = true; }},
};

// Matches the whole name only, so an abbreviation such as "dry" for "dry-run" gives null and ends
// up as an unknown option.
const OptionSpec* find_long(std::string_view name) {
  for (const OptionSpec& spec : kOptions)
    if (name == spec.long_name) return &spec;
  return nullptr;
}

const OptionSpec* find_short(char name) {
  for (const OptionSpec& spec : kOptions)
    if (spec.short_name != 0 && name == spec.short_name) return &spec;
  return nullptr;
}

// Appended piece by piece: GCC 12 warns of the insert that "\"" + string
// makes, wrongly.
std::string quoted(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  result += '"';
  result += text;
  result += '"';
  return result;
}

// Returns the error text, empty on success, so the caller can store it straight into line.error.
// any_option is set even when the value is then refused.
std::string apply(const OptionSpec& spec, Options& options, std::string_view value) {
  options.any_option = true;
  if (spec.apply(options, value)) return {};
  return "invalid value " + quoted(value) + " for --" + spec.long_name;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const argv[]) {
  CommandLine line;
  Options& options = line.options;
  bool options_ended = false;
  for (int i = 1; i < argc && line.error.empty(); ++i) {
    const std::string_view word = argv[i];
    // The length test makes a lone "-" and an empty word arguments. Once "--" has been seen, even
    // "-q" lands here.
    if (options_ended || word.size() < 2 || word[0] != '-') {
      options.arguments.emplace_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    // The value of an option that takes one: after '=' or the next word.
    const auto value_of = [&](std::string_view shown, std::string_view* value) {
      // Stepping i consumes the value, so the outer loop does not read it again as an option or
      // argument. The value is taken as it stands, even if it begins with '-'.
      if (i + 1 >= argc) {
        line.error = "option " + std::string(shown) + " needs a value";
        return false;
      }
      *value = argv[++i];
      return true;
    };
    if (word.starts_with("--")) {
      const std::size_t equals = word.find('=');
      // The count leaves out the two dashes: "--quiet=1" has its '=' at 7, so 5 characters from
      // index 2 give "quiet".
      const std::string_view name =
          word.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
      const OptionSpec* spec = find_long(name);
      if (spec == nullptr) {
        line.error = "unknown option " + quoted(word.substr(0, equals));
        break;
      }
      std::string_view value;
      if (spec->value_name == nullptr) {
        // Tests for the '=' itself, not for a non-empty value, so "--quiet=" is refused as well.
        if (equals != std::string_view::npos) {
          line.error = "option --" + std::string(spec->long_name) + " takes no value";
          break;
        }
      } else if (equals != std::string_view::npos) {
        value = word.substr(equals + 1);
      } else if (!value_of(word, &value)) {
        break;
      }
      line.error = apply(*spec, options, value);
      continue;
    }
    // Short options, clustered; one that takes a value takes the rest of
    // the word, or the next word.
    for (std::size_t at = 1; at < word.size(); ++at) {
      const OptionSpec* spec = find_short(word[at]);
      if (spec == nullptr) {
        line.error = "unknown option " + quoted(std::string("-") + word[at]);
        break;
      }
      std::string_view value;
      if (spec->value_name != nullptr) {
        if (at + 1 < word.size()) {
          value = word.substr(at + 1);
        } else if (!value_of(std::string("-") + word[at], &value)) {
          break;
        }
        line.error = apply(*spec, options, value);
        break;
      }
      // The cluster goes on after a plain option: "-qn" records quiet, then dry_run. In "-qx"
      // quiet is already recorded when 'x' fails.
      line.error = apply(*spec, options, value);
      if (!line.error.empty()) break;
    }
  }
  return line;
}

std::string option_summary() {
  std::string text;
  for (const OptionSpec& spec : kOptions) {
    std::string left = "  ";
    left += spec.short_name != 0 ? std::string("-") + spec.short_name + ", " : "    ";
    left += std::string("--") + spec.long_name;
    if (spec.value_name != nullptr) left += std::string(" ") + spec.value_name;
    // Pads the left column so the help texts line up: "  -q, --quiet" is 13 characters and gets 11
    // spaces.
    if (left.size() < 24) left.resize(24, ' ');
    text += left + spec.help + "\n";
  }
  return text;
}

}  // namespace transfer
