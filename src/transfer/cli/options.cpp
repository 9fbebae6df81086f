#include "transfer/cli/options.h"

#include <array>
#include <cstdint>

namespace transfer {
namespace {

// A whole number of seconds: digits only, no sign, and not past what the
// count holds.
bool read_seconds(std::string_view value, std::uint64_t* seconds) {
  if (value.empty()) return false;
  std::uint64_t number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  *seconds = number;
  return true;
}

// A file name: anything but nothing.
bool read_path(std::string_view value, std::string* path) {
  if (value.empty()) return false;
  *path = value;
  return true;
}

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
    OptionEntry{"quiet", 'q', nullptr, "no banner, waiting line or summary on standard output",
                [](Options& o, std::string_view) { return o.quiet = true; }},
    OptionEntry{"dry-run", 'n', nullptr, "show what would be moved and kept, and change nothing",
                [](Options& o, std::string_view) { return o.dry_run = true; }},
    OptionEntry{"top-up", 0, nullptr, "count what waits in the destination into the limit",
                [](Options& o, std::string_view) { return o.top_up = true; }},
    OptionEntry{"oldest-first", 0, nullptr, "take the bundles oldest first, whatever the weekday",
                [](Options& o, std::string_view) { return o.oldest_first = true; }},
    OptionEntry{"strict-names", 0, nullptr, "only names like 0000ABCD.MO0 are bundles",
                [](Options& o, std::string_view) { return o.strict_names = true; }},
    OptionEntry{"settle", 0, "SECONDS", "leave a bundle changed less than SECONDS ago",
                [](Options& o, std::string_view v) { return read_seconds(v, &o.settle_seconds); }},
    OptionEntry{"flag", 0, "FILE", "create or touch FILE after a run that moved a bundle",
                [](Options& o, std::string_view v) { return read_path(v, &o.flag_file); }},
    OptionEntry{"metrics", 0, "FILE", "write the run's figures for monitoring to FILE",
                [](Options& o, std::string_view v) { return read_path(v, &o.metrics_file); }},
};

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

std::string apply(const OptionEntry& entry, Options& options, std::string_view value) {
  options.any_option = true;
  if (entry.apply(options, value)) return {};
  return "invalid value " + quoted(value) + " for --" + entry.long_name;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const argv[]) {
  CommandLine line;
  Options& options = line.options;
  bool options_ended = false;
  for (int i = 1; i < argc && line.error.empty(); ++i) {
    const std::string_view word = argv[i];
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
      if (i + 1 >= argc) {
        line.error = "option " + std::string(shown) + " needs a value";
        return false;
      }
      *value = argv[++i];
      return true;
    };
    if (word.starts_with("--")) {
      const std::size_t equals = word.find('=');
      const std::string_view name =
          word.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
      const OptionEntry* entry = find_long(name);
      if (entry == nullptr) {
        line.error = "unknown option " + quoted(word.substr(0, equals));
        break;
      }
      std::string_view value;
      if (entry->value_name == nullptr) {
        if (equals != std::string_view::npos) {
          line.error = "option --" + std::string(entry->long_name) + " takes no value";
          break;
        }
      } else if (equals != std::string_view::npos) {
        value = word.substr(equals + 1);
      } else if (!value_of(word, &value)) {
        break;
      }
      line.error = apply(*entry, options, value);
      continue;
    }
    // Short options, clustered; one that takes a value takes the rest of
    // the word, or the next word.
    for (std::size_t at = 1; at < word.size(); ++at) {
      const OptionEntry* entry = find_short(word[at]);
      if (entry == nullptr) {
        line.error = "unknown option " + quoted(std::string("-") + word[at]);
        break;
      }
      std::string_view value;
      if (entry->value_name != nullptr) {
        if (at + 1 < word.size()) {
          value = word.substr(at + 1);
        } else if (!value_of(std::string("-") + word[at], &value)) {
          break;
        }
        line.error = apply(*entry, options, value);
        break;
      }
      line.error = apply(*entry, options, value);
      if (!line.error.empty()) break;
    }
  }
  return line;
}

std::string option_summary() {
  std::string text;
  for (const OptionEntry& entry : kOptions) {
    std::string left = "  ";
    left += entry.short_name != 0 ? std::string("-") + entry.short_name + ", " : "    ";
    left += std::string("--") + entry.long_name;
    if (entry.value_name != nullptr) left += std::string(" ") + entry.value_name;
    if (left.size() < 24) left.resize(24, ' ');
    text += left + entry.help + "\n";
  }
  return text;
}

}  // namespace transfer
