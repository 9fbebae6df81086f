#!/usr/bin/env bash
# `cpack -G DEB` makes a package that holds the program and its manual page
# and names the libraries it needs. Installing it is checked by hand (it
# changes the machine); here its contents are read.
set -euo pipefail
build_dir=$1
for tool in cpack dpkg-deb; do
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
for file in ./usr/bin/quotamov ./usr/share/man/man1/quotamov.1; do
  grep -qE " $file\$" <<<"$contents" || { echo "the package lacks $file:"; echo "$contents"; exit 1; }
done
grep -qE '^-rwxr-xr-x .* \./usr/bin/quotamov$' <<<"$contents" ||
  { echo "the program is not installed executable"; exit 1; }

status=0
[[ $(dpkg-deb -f "$package" Package) == quotamov ]] || { echo "wrong package name"; status=1; }
[[ -n $(dpkg-deb -f "$package" Maintainer) ]] || { echo "no maintainer"; status=1; }
[[ -n $(dpkg-deb -f "$package" Description) ]] || { echo "no description"; status=1; }
depends=$(dpkg-deb -f "$package" Depends)
for library in libc6 libncursesw6 libtinfo6; do
  grep -q "$library" <<<"$depends" || { echo "Depends lacks $library: $depends"; status=1; }
done

# The packaged program is the one that runs.
dpkg-deb -x "$package" "$out/root"
"$out/root/usr/bin/quotamov" | grep -q 'The command line is as follows:' ||
  { echo "the packaged program does not run"; status=1; }
exit $status
