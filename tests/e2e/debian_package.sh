#!/usr/bin/env bash
# `cpack -G DEB` makes a package that holds the stripped program, its
# compressed manual page, Debian's copyright and changelog, the systemd units
# and the files under /etc (as conffiles), names the libraries it needs with
# their versions and adduser, is built hardened, and lintian (pedantic, with
# its notes) finds nothing but that it is a first upload. Installing it is
# checked by hand (it changes the machine); here its contents are read.
set -euo pipefail
build_dir=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v $tool >/dev/null; then
    echo "$tool is not installed: cannot build the Debian package"
    exit 77
  fi
done
out=$(mktemp -d /tmp/quotamov-package-XXXXXX)
trap 'rm -rf "$out"' EXIT

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; exit 1; }
packages=("$out"/quotamov_*.deb)
[[ -f ${packages[0]} ]] || { echo "no package made"; cat "$out/cpack.log"; exit 1; }
package=${packages[0]}

contents=$(dpkg-deb -c "$package")
files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$contents" | sort)
expected="./etc/default/quotamov
./etc/logrotate.d/quotamov
./lib/systemd/system/quotamov-toss.path
./lib/systemd/system/quotamov-toss.service
./lib/systemd/system/quotamov.path
./lib/systemd/system/quotamov.service
./lib/systemd/system/quotamov.timer
./lib/systemd/system/quotamov@.path
./lib/systemd/system/quotamov@.service
./lib/systemd/system/quotamov@.timer
./usr/bin/quotamov
./usr/lib/quotamov/check-sandbox
./usr/lib/tmpfiles.d/quotamov.conf
./usr/share/bash-completion/completions/quotamov
./usr/share/doc/quotamov/README.md
./usr/share/doc/quotamov/changelog.Debian.gz
./usr/share/doc/quotamov/copyright
./usr/share/man/man1/quotamov.1.gz"
if [[ $files != "$expected" ]]; then
  echo "the package does not hold what it should (< expected, > packaged):"
  diff <(echo "$expected") <(echo "$files") || true
  exit 1
fi
grep -qE '^-rwxr-xr-x root/root .* \./usr/bin/quotamov$' <<<"$contents" ||
  { echo "the program is not installed executable, owned by root"; exit 1; }

status=0
field() { dpkg-deb -f "$package" "$1"; }
[[ $(field Package) == quotamov ]] || { echo "wrong package name"; status=1; }
maintainer=$(field Maintainer)
[[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\.[a-z]+\>$ && $maintainer != *localhost* ]] ||
  { echo "not a real maintainer: $maintainer"; status=1; }
[[ -n $(field Description) ]] || { echo "no description"; status=1; }
# dpkg-shlibdeps names each library with the lowest version that will do.
depends=$(field Depends)
grep -qE "(^|, )adduser(,|$)" <<<"$depends" || { echo "Depends lacks adduser: $depends"; status=1; }
for library in libc6 libncursesw6 libtinfo6; do
  grep -qE "(^|, )$library \(>= [0-9.]+\)" <<<"$depends" ||
    { echo "Depends lacks a versioned $library: $depends"; status=1; }
done
conffiles=$(dpkg-deb --ctrl-tarfile "$package" | tar -xOf - ./conffiles)
[[ $conffiles == $'/etc/default/quotamov\n/etc/logrotate.d/quotamov' ]] ||
  { echo "conffiles: $conffiles"; status=1; }

root=$out/root
dpkg-deb -x "$package" "$root"
# Stripped: neither a symbol table nor debugging information is left.
if command -v readelf >/dev/null; then
  ! readelf -SW "$root/usr/bin/quotamov" | grep -qE '\.(symtab|debug_[a-z_]+) ' ||
    { echo "the program is not stripped"; status=1; }
fi
# Hardened as Debian builds: position-independent, bound at start with
# read-only relocations, no compiler ident. (The sanitizer build is not.)
hardened=false
grep -qx 'QUOTAMOV_HARDEN:BOOL=ON' "$build_dir/CMakeCache.txt" && hardened=true
if $hardened && command -v readelf >/dev/null; then
  program=$root/usr/bin/quotamov
  readelf -hW "$program" | grep -q 'Type: *DYN' || { echo "the program is no PIE"; status=1; }
  readelf -dW "$program" | grep -q 'BIND_NOW' || { echo "not linked with -z now"; status=1; }
  readelf -lW "$program" | grep -q 'GNU_RELRO' || { echo "not linked with -z relro"; status=1; }
  ! readelf -SW "$program" | grep -q '\.comment ' || { echo "a .comment section is left"; status=1; }
  symbols=$(readelf --dyn-syms -W "$program")
  grep -q '__stack_chk_fail' <<<"$symbols" || { echo "no stack protector"; status=1; }
  grep -qE '__[a-z]+_chk' <<<"$symbols" || { echo "no fortified calls"; status=1; }
fi
zcat "$root/usr/share/man/man1/quotamov.1.gz" | cmp -s - "$source_dir/doc/quotamov.1" ||
  { echo "the compressed manual page is not doc/quotamov.1"; status=1; }
changelog=$(zcat "$root/usr/share/doc/quotamov/changelog.Debian.gz")
[[ $changelog == "quotamov ($(field Version)) "* ]] ||
  { echo "the changelog does not begin with this version: ${changelog%%$'\n'*}"; status=1; }
[[ $(head -n 1 "$root/usr/share/doc/quotamov/copyright") == \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
  { echo "the copyright file is not in the machine-readable format"; status=1; }

# The packaged program is the one that runs.
"$root/usr/bin/quotamov" | grep -q 'The command line is as follows:' ||
  { echo "the packaged program does not run"; status=1; }
((status == 0)) || exit $status

if ! command -v lintian >/dev/null; then
  echo "lintian is not installed: the package was not checked against Debian's rules"
  exit 77
fi
report=$(lintian --pedantic --info "$package" 2>&1) || true
echo "$report"
if grep -q '^E: ' <<<"$report"; then
  echo "lintian reports errors"
  exit 1
fi
tags=$(grep -E '^[EWIPXO]: ' <<<"$report" || true)
if $hardened && [[ $tags != "W: quotamov: initial-upload-closes-no-bugs "* || $(wc -l <<<"$tags") != 1 ]]; then
  echo "lintian reports more than the first upload"
  exit 1
fi
