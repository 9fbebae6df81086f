#!/usr/bin/env bash
# Makes the archive readers' fixtures with the real archivers: the same four
# members packed by each archiver that is installed, into OUT (members/ holds
# the members themselves). An archiver that is missing leaves its archives
# out, and the tests that want them skip, naming it.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out/members"
cd "$out/members"
: >empty.pkt
printf x >one.txt
seq 1 3000 >seq.txt
# Incompressible: deflate stores it, and its data spans many reads.
head -c 70000 /dev/urandom >noise.bin
members=(empty.pkt noise.bin one.txt seq.txt)

have() { command -v "$1" >/dev/null 2>&1; }
if have zip; then
  zip -q -X ../deflated.zip "${members[@]}"
  zip -q -X -0 ../stored.zip "${members[@]}"
  zip -q -X -fz ../zip64.zip "${members[@]}"
  # Written to a pipe, zip cannot go back to a local header: each member's
  # sizes follow its data in a descriptor.
  zip -q -X - "${members[@]}" | cat >../descriptor.zip
  cp ../deflated.zip ../commented.zip
  echo "a comment after the directory" | zip -q -z ../commented.zip
fi
if have arj; then
  arj a -y ../packed.arj "${members[@]}" >/dev/null
  arj a -y -m0 ../stored.arj "${members[@]}" >/dev/null
fi
if have lha; then
  for level in 0 1 2; do lha "a${level}q" "../level${level}.lzh" "${members[@]}" >/dev/null; done
fi
if have arc; then
  arc a ../packed.arc "${members[@]}" >/dev/null
fi
if have 7zz; then
  7zz a -bd -bso0 ../packed.7z "${members[@]}"
fi
