#!/bin/bash
# After a ctest run: each skipped test with its reason and what would let it
# run, read from the notes the skipped tests left. Always succeeds: it only
# reports.
# Usage: report_skips.sh NOTES_DIR
notes=$1
shopt -s nullglob
files=("$notes"/*)
((${#files[@]} > 0)) || exit 0

# The package that brings a command the tests look for.
package_of() {
  case $1 in
    lha) echo jlha-utils ;;
    7z) echo 7zip ;;
    systemd-analyze | /lib/systemd/systemd | systemd) echo systemd ;;
    journalctl) echo systemd ;;
    fusermount3) echo fuse3 ;;
    binkd | "Debian's binkd") echo binkd ;;
    *) echo "$1" ;;
  esac
}

# How to run a test skipped for `reason`.
remedy() {
  local reason=$1
  if [[ $reason =~ ([A-Za-z0-9_./-]+)\ is\ not\ installed ]]; then
    echo "apt-get install $(package_of "${BASH_REMATCH[1]}")"
  elif [[ $reason =~ \(apt-get\ install\ ([^\)]*)\) ]]; then
    echo "apt-get install ${BASH_REMATCH[1]}"
  elif [[ $reason =~ awaits ]]; then
    echo "nothing yet: it waits for the feature it names"
  elif [[ $reason =~ (root|mount|tmpfs|FUSE|fuse|namespace|another\ user|other\ users|cgroup|overlay|inode\ flags|[Pp]ermission|[Oo]peration\ not\ permitted) ]]; then
    if (($(id -u) == 0)); then
      echo "this machine refuses it even to root (in a container, allow it mounts and FUSE)"
    else
      echo "run the tests as root (mounts, namespaces, other users)"
    fi
  fi
}

echo
echo "Skipped tests, with their reasons (${#files[@]}):"
for file in "${files[@]}"; do
  line=$(head -n 1 "$file")
  echo "  $line"
  how=$(remedy "$line")
  [[ -z $how ]] || echo "      to run it: $how"
done
echo "Run one alone with its output: ctest --test-dir build -R '^NAME\$' -V"
exit 0
