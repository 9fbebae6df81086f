#!/usr/bin/env bash
# The README's build for those who only want the program: configured in a
# clean build directory with the test tools switched off and GoogleTest
# unfindable, it builds, and the stripped install holds the program and its
# manual page, and the program runs. The Debian package is made from that
# build with cpack alone.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/quotamov-release-XXXXXX)
trap 'rm -rf "$work"' EXIT

log=$work/log
step() { "$@" >>"$log" 2>&1 || { echo "FAIL: $*"; cat "$log"; exit 1; }; }
# With GoogleTest disabled, a find_package(GTest REQUIRED) would stop the
# configuration.
step cmake -S "$source_dir" -B "$work/build-release" -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
step cmake --build "$work/build-release" -j 4
step cmake --install "$work/build-release" --strip --prefix "$work/usr"

[[ -f $work/usr/share/man/man1/quotamov.1.gz ]] || { echo "FAIL: no manual page"; exit 1; }
if command -v readelf >/dev/null &&
  readelf -SW "$work/usr/bin/quotamov" | grep -qE '\.(symtab|debug_[a-z_]+) '; then
  echo "FAIL: --strip left symbols in the program"
  exit 1
fi
"$work/usr/bin/quotamov" | grep -q 'QUOTAMOV <Source Dir> <Destination Dir> <Max Size in bytes>' ||
  { echo "FAIL: the installed program does not run"; exit 1; }
if command -v dpkg-shlibdeps >/dev/null; then
  step cpack -G DEB --config "$work/build-release/CPackConfig.cmake" -B "$work/package"
  compgen -G "$work/package/quotamov_*.deb" >/dev/null ||
    { echo "FAIL: no package from the release build"; exit 1; }
fi
echo "ok"
