/* Which directory entries the floor programs take: bundle-like names
   (something, a dot, two letters, a digit), as the bench makes them. */
#ifndef BENCH_NAMES_H
#define BENCH_NAMES_H

#include <ctype.h>
#include <string.h>

static int bundle_name(const char* name) {
  size_t n = strlen(name);
  return n > 4 && name[n - 4] == '.' && isalpha((unsigned char)name[n - 3]) &&
         isalpha((unsigned char)name[n - 2]) && isdigit((unsigned char)name[n - 1]);
}

#endif
