// The command line against a model of it: the input's NUL bytes split it into
// words (argv[1] onwards). The model turns a cluster of short options into
// the long options it stands for (every short option is a switch), then reads
// long options alone: a switch takes no "=VALUE"; an option with a value
// takes it after "=" or as the next word, whatever that word looks like.
// Seconds are digits that fit 64 bits; a file or directory is any word but
// an empty one.
// "--" ends the options once; a lone "-" and anything not starting with "-"
// are arguments. The first fault ends the reading. The last of -q and -v
// wins.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/cli/options.h"

namespace {

struct Model {
  bool help = false, version = false, quiet = false, verbose = false, dry_run = false;
  bool top_up = false, oldest_first = false, strict_names = false, packets = false,
       unpacked = false, verify = false, any_option = false;
  std::uint64_t settle = 0;
  std::string flag, metrics, log, unpack_dir;
  std::vector<std::string> arguments;
  bool failed = false;
};

std::optional<std::uint64_t> seconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  unsigned __int128 value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > UINT64_MAX) return std::nullopt;
  }
  return static_cast<std::uint64_t>(value);
}

// A switch by its long name; false for no switch of that name.
bool set_switch(Model& m, const std::string& name) {
  bool* target = nullptr;
  if (name == "help") target = &m.help;
  if (name == "version") target = &m.version;
  if (name == "dry-run") target = &m.dry_run;
  if (name == "top-up") target = &m.top_up;
  if (name == "oldest-first") target = &m.oldest_first;
  if (name == "strict-names") target = &m.strict_names;
  if (name == "packets") target = &m.packets;
  if (name == "unpacked") target = &m.unpacked;
  if (name == "verify") target = &m.verify;
  if (name == "quiet" || name == "verbose") {
    m.quiet = name == "quiet";
    m.verbose = name == "verbose";
    m.any_option = true;
    return true;
  }
  if (target == nullptr) return false;
  *target = m.any_option = true;
  return true;
}

bool takes_value(const std::string& name) {
  return name == "settle" || name == "flag" || name == "metrics" || name == "log" ||
         name == "unpack-dir";
}

bool set_value(Model& m, const std::string& name, const std::string& value) {
  m.any_option = true;
  if (name == "settle") {
    const auto s = seconds(value);
    if (s) m.settle = *s;
    return s.has_value();
  }
  if (value.empty()) return false;
  (name == "flag"         ? m.flag
   : name == "metrics"    ? m.metrics
   : name == "unpack-dir" ? m.unpack_dir
                          : m.log) = value;
  return true;
}

std::string long_name_of(char c) {
  switch (c) {
    case 'h':
      return "help";
    case 'V':
      return "version";
    case 'q':
      return "quiet";
    case 'v':
      return "verbose";
    case 'n':
      return "dry-run";
    default:
      return {};
  }
}

Model model(const std::vector<std::string>& words) {
  Model m;
  bool ended = false;
  for (std::size_t i = 0; i < words.size() && !m.failed; ++i) {
    const std::string& w = words[i];
    if (ended || w.size() < 2 || w[0] != '-') {
      m.arguments.push_back(w);
    } else if (w == "--") {
      ended = true;
    } else if (w[1] != '-') {
      for (std::size_t j = 1; j < w.size() && !m.failed; ++j) {
        const std::string name = long_name_of(w[j]);
        m.failed = name.empty() || !set_switch(m, name);
      }
    } else {
      const std::size_t eq = w.find('=');
      const std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      if (!takes_value(name)) {
        m.failed = eq != std::string::npos || !set_switch(m, name);
      } else if (eq != std::string::npos) {
        m.failed = !set_value(m, name, w.substr(eq + 1));
      } else if (i + 1 < words.size()) {
        m.failed = !set_value(m, name, words[++i]);
      } else {
        m.failed = true;
      }
    }
  }
  return m;
}

[[noreturn]] void fail(const std::vector<std::string>& words, const char* what) {
  std::fprintf(stderr, "quotamov");
  for (const std::string& w : words) std::fprintf(stderr, " [%s]", w.c_str());
  std::fprintf(stderr, ": %s differs from the model\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  for (std::size_t start = 0; start <= input.size() && words.size() < 32;) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    words.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char*> argv{"quotamov"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  const transfer::CommandLine got =
      transfer::parse_command_line(static_cast<int>(argv.size() - 1), argv.data());
  const Model want = model(words);

  if (got.error.empty() == want.failed) fail(words, "whether the line is understood");
  if (want.failed) return 0;
  const transfer::Options& o = got.options;
  if (o.help != want.help || o.version != want.version) fail(words, "--help or --version");
  if (o.quiet != want.quiet || o.verbose != want.verbose) fail(words, "--quiet or --verbose");
  if (o.dry_run != want.dry_run || o.top_up != want.top_up) fail(words, "--dry-run or --top-up");
  if (o.oldest_first != want.oldest_first || o.strict_names != want.strict_names)
    fail(words, "--oldest-first or --strict-names");
  if (o.packets != want.packets) fail(words, "--packets");
  if (o.unpacked != want.unpacked || o.verify != want.verify) fail(words, "--unpacked or --verify");
  if (o.unpack_dir != want.unpack_dir) fail(words, "--unpack-dir");
  if (o.settle_seconds != want.settle) fail(words, "--settle");
  if (o.flag_file != want.flag || o.metrics_file != want.metrics || o.log_file != want.log)
    fail(words, "a file option");
  if (o.any_option != want.any_option) fail(words, "whether any option was given");
  if (o.arguments != want.arguments) fail(words, "the arguments");
  return 0;
}
