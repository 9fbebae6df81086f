#!/usr/bin/env bash
# What drawing the windows costs: the same run of COUNT small bundles (one
# filesystem, so each bundle is a rename and a log line) in a real terminal
# (a tmux pane of 80 x 25) and headless (standard output to /dev/null, so
# nothing is drawn), paired round by round from the same shell in the same
# pane. Prints the median and the spread of each, and the ratio.
# Usage: bench/terminal_bench.sh [path/to/quotamov]
# Environment: WORK_DIR (scratch on the work disk, default /var/tmp), ROUNDS
# (default 7), COUNT (default 10000), SIZE (bytes a bundle, default 1024).
set -euo pipefail

quotamov=${1:-$(dirname "$0")/../build/quotamov}
quotamov=$(realpath "$quotamov")
[[ -x $quotamov ]] || { echo "no quotamov at $quotamov: build it first" >&2; exit 2; }
command -v tmux >/dev/null || { echo "needs tmux" >&2; exit 2; }
rounds=${ROUNDS:-7}
count=${COUNT:-10000}
size=${SIZE:-1024}
limit=4294967295 # every bundle passes

work=$(mktemp -d "${WORK_DIR:-/var/tmp}/quotamov-terminal-bench-XXXXXX")
server=quotamov-bench-$$
socket=
cleanup() {
  tmux -L "$server" kill-server 2>/dev/null || true
  if [[ -n $socket ]]; then rm -f "$socket"; fi
  rm -rf "$work"
}
trap cleanup EXIT
tm() { tmux -L "$server" "$@"; }

days=(su mo tu we th fr sa)
generate() {
  local i
  rm -rf "$work/in" "$work/out" "$work/QUOTAMOV.LOG"
  mkdir -p "$work/in" "$work/out"
  for i in "${!days[@]}"; do
    local share=$(((count + 6 - i) / 7))
    head -c $((share * size)) /dev/urandom |
      (cd "$work/in" && split -b "$size" -a 7 -d --additional-suffix=".${days[i]}0" - "$i")
  done
  sync
}

export LC_ALL=C.UTF-8
tm -f /dev/null new-session -d -x 80 -y 25 -c "$work" "env TERM=screen-256color bash --norc --noprofile"
socket=$(tm display -p '#{socket_path}')
sleep 0.5

# Runs quotamov in the pane, with standard output as given ("" for the
# terminal itself); prints the nanoseconds the run took, as the pane's shell
# measured it.
in_pane() {
  rm -f "$work/took"
  tm send-keys "s=\$(date +%s%N); '$quotamov' in out $limit $1; e=\$(date +%s%N); echo \$((e - s)) >took.new; mv took.new took" Enter
  while [[ ! -s $work/took ]]; do sleep 0.05; done
  [[ $(find "$work/out" -type f | wc -l) -eq $count ]] || { echo "the run moved too few" >&2; exit 1; }
  cat "$work/took"
}

terminal_ns=()
headless_ns=()
for ((round = 1; round <= rounds; round++)); do
  # Alternate which goes first, so that neither always runs on a warmer cache.
  for which in $( ((round % 2)) && echo "terminal headless" || echo "headless terminal"); do
    generate
    if [[ $which == terminal ]]; then
      terminal_ns+=("$(in_pane '')")
    else
      headless_ns+=("$(in_pane '>/dev/null')")
    fi
  done
done

# stats NS...: median, lowest and highest, in milliseconds.
stats() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 / 1e6 } END {
  printf "%8.1f %8.1f %8.1f\n", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'; }

echo "quotamov: $quotamov"
echo "$count bundles of $size bytes on $(df -PT "$work" | awk 'NR == 2 { print $2 }'), $rounds rounds, in ms"
printf '%-28s %8s %8s %8s\n' "" median lowest highest
printf '%-28s %s\n' "tmux pane, 80 x 25" "$(stats "${terminal_ns[@]}")"
printf '%-28s %s\n' "headless (>/dev/null)" "$(stats "${headless_ns[@]}")"
read -r t _ < <(stats "${terminal_ns[@]}")
read -r h _ < <(stats "${headless_ns[@]}")
awk -v t="$t" -v h="$h" 'BEGIN { printf "terminal / headless: %.2fx\n", t / h }'
