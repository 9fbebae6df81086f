/*
 * Binds the curses library at run time: load opens it and looks up each function and variable by
 * name, and curses_library hands out the filled table or the reason there is none.
 */
#include "screen/linux/curses_library.h"

#include <dlfcn.h>

#include <optional>

#ifndef QUOTAMOV_CURSES_SONAME
#define QUOTAMOV_CURSES_SONAME "libncursesw.so.6"
#endif

namespace platform {
namespace {

struct Loaded {
  CursesLibrary library;
  std::string problem;  // empty when the library is there
};

// T is deduced from the slot, so the address takes the type that the field declares.
template <typename T>
bool resolve(void* handle, const char* name, T& slot, std::string& problem) {
  void* address = dlsym(handle, name);
  if (address == nullptr) {
    problem = std::string(QUOTAMOV_CURSES_SONAME) + " has no " + name;
    return false;
  }
  slot = reinterpret_cast<T>(address);
  return true;
}

Loaded load() {
  Loaded loaded;
  // The library stays loaded for the rest of the process: its screens may
  // be in use until the end.
  void* handle = dlopen(QUOTAMOV_CURSES_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    loaded.problem = why != nullptr ? why : QUOTAMOV_CURSES_SONAME " cannot be loaded";
    return loaded;
  }
  CursesLibrary& l = loaded.library;
  std::string& p = loaded.problem;
// Each expansion ends in &&, so the list runs on into the variables below and stops at the first
// missing name, the one `problem` reports.
#define QUOTAMOV_CURSES_RESOLVE(name) resolve(handle, #name, l.name, p)&&
  const bool complete = QUOTAMOV_CURSES_FUNCTIONS(QUOTAMOV_CURSES_RESOLVE)
                            resolve(handle, "LINES", l.screen_lines, p) &&
                        resolve(handle, "COLS", l.screen_columns, p) &&
                        resolve(handle, "COLORS", l.colour_count, p) &&
                        resolve(handle, "COLOR_PAIRS", l.pair_count, p) &&
                        resolve(handle, "stdscr", l.standard_screen, p) &&
                        resolve(handle, "cur_term", l.current_terminal, p) &&
                        resolve(handle, "acs_map", l.line_drawing, p);
#undef QUOTAMOV_CURSES_RESOLVE
  // Pointers already resolved are stale after this, but the non-empty `problem` makes
  // curses_library withhold the table.
  if (!complete) dlclose(handle);
  return loaded;
}

}  // namespace

const CursesLibrary* curses_library(std::string& problem) {
  // Initialised once, so a failed load is remembered too and not tried again.
  static const Loaded loaded = load();
  problem = loaded.problem;
  return loaded.problem.empty() ? &loaded.library : nullptr;
}

}  // namespace platform
