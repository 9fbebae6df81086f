#!/usr/bin/env bash
# A run in a real terminal (an isolated tmux server, 80 x 25) stopped by each
# of SIGINT, SIGTERM, SIGHUP and SIGQUIT in the middle of its moves, for
# renames within one filesystem and for copies onto another (through unnamed
# files, and, as root, through hidden files where /proc cannot name them).
# Each run must end by that signal (the shell sees 128 + n), give the screen
# back (tmux's alternate screen off, no trace of the windows, the prompt
# back, echo and line editing on), print nothing on standard error, leave
# no temporary or probe file, and have every bundle exactly once, whole, in
# one of the two directories, with a log line for each one moved; copies
# still waiting for their batch's flush go, those before stay. Then the
# terminal is closed under a run (a real hangup): the run must end all the
# same, with nothing lost.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
[[ -x $build_dir/quotamov ]] || { echo "no quotamov in $build_dir"; exit 1; }
source "$(dirname "$0")/terminal_lib.sh" signals

work=$(mktemp -d /tmp/quotamov-signals-XXXXXX)
# Another filesystem for the copies.
shm=$(mktemp -d /dev/shm/quotamov-signals-XXXXXX)
run_pid=
cleanup() {
  if [[ -n $run_pid ]] && kill -0 "$run_pid" 2>/dev/null; then kill -KILL "$run_pid" || true; fi
  stop_server
  rm -rf "$work" "$shm"
}
trap cleanup EXIT

fail() {
  echo "FAIL [$case_name]: $*"
  echo "--- pane:"
  pane 2>/dev/null || true
  exit 1
}
# The run, anywhere in the pane's session.
find_run() { run_pid=$(pgrep -n -x quotamov -s "$shell_pid" || true); [[ -n $run_pid ]]; }
ended() { [[ -s $dir/rc ]]; }
# Some bundles moved and some not yet: the signal comes in the middle.
under_way() { (($(find "$dir/out/" -maxdepth 1 -name '*.mo0' | wc -l) >= min_moved)); }

# make_inbound COUNT SIZE: bundles with distinct contents, and their sums.
make_inbound() {
  mkdir "$dir/in"
  if (($2 == 0)); then
    (cd "$dir/in" && seq -f '%08g.mo0' 1 "$1" | xargs touch)
  else
    head -c $(($1 * $2)) /dev/urandom |
      (cd "$dir/in" && split -b "$2" -a 5 -d --additional-suffix=.mo0 - b)
  fi
  (cd "$dir/in" && find . -type f -printf '%f\n' | sort | xargs sha1sum) >"$dir/sums"
}

# The pane's shell: no job control, so the run is in its process group.
start_shell() {
  tm -f /dev/null new-session -d -x 80 -y 25 -c "$dir" \
    "env PATH='$build_dir:$PATH' PS1='$ ' bash --norc --noprofile"
  wait_until 100 prompt_last || fail "no shell prompt"
  tm send-keys "set +m; ulimit -c 0" Enter
  shell_pid=$(tm display -p '#{pane_pid}')
}

# What a stopped run must have left: every bundle once, whole; no temporary;
# a log line for each bundle in the destination and for no other.
check_left_behind() {
  [[ ! -s $dir/err ]] || fail "standard error: $(cat "$dir/err")"
  local leftovers
  leftovers=$(find "$dir/out/" "$dir/in" -mindepth 1 ! -name '*.mo0' ! -name .quotamov-inbound.lock -printf '%f ')
  [[ -z $leftovers ]] || fail "left behind: $leftovers"
  local in_count out_count
  in_count=$(find "$dir/in" -name '*.mo0' | wc -l)
  out_count=$(find "$dir/out/" -name '*.mo0' | wc -l)
  ((in_count > 0 && out_count > 0)) || fail "not stopped mid-run: $in_count left, $out_count moved"
  local both
  both=$(comm -12 <(ls "$dir/in") <(ls "$dir/out"))
  [[ -z $both ]] || fail "in both directories: $both"
  local found
  found=$(for d in in out; do
    (cd "$dir/$d" && find . -maxdepth 1 -type f ! -name .quotamov-inbound.lock -printf '%f\0' | xargs -0r sha1sum)
  done | sort -k2)
  [[ $found == "$(sort -k2 "$dir/sums")" ]] || fail "a bundle was lost or changed"
  local logged
  logged=$(sed -e 's/\r$//' -e 's/^.\{15\}//' "$dir/QUOTAMOV.LOG" | sort)
  [[ $logged == "$(find "$dir/out/" -maxdepth 1 -type f -printf 'Moved file out/%f\n' | sort)" ]] ||
    fail "the log does not list exactly the moved bundles"
  echo "ok   $case_name: exit $rc, $out_count moved, $in_count left, nothing else"
}

count_moved() { find "$dir/out/" -maxdepth 1 -name '*.mo0' | wc -l; }
count_hidden() { find "$dir/out/" -maxdepth 1 -name '.quotamov-*' | wc -l; }

# Stops the run (SIGSTOP) while copies wait in hidden files for their batch
# to be flushed and named, not in the middle of naming a batch: some hidden
# files, fewer than a whole batch (64 bundles), and whole batches named.
# Left to itself the signal nearly always lands in a batch's flush. On a
# loaded machine that moment may never be caught: then the signal lands where
# it lands, and only the rest is checked (status 1); if the run ends first,
# there is nothing left to stop (status 2).
hold_while_copies_wait() {
  local tries hidden
  for ((tries = 0; tries < 20000; tries++)); do
    kill -0 "$run_pid" 2>/dev/null || return 2
    hidden=$(count_hidden)
    ((hidden > 0 && hidden < 64)) || continue
    kill -STOP "$run_pid" 2>/dev/null || return 2
    wait_until 40 stopped || fail "the run did not stop"
    hidden=$(count_hidden)
    if ((hidden > 0 && hidden < 64 && $(count_moved) % 64 == 0)); then return 0; fi
    kill -CONT "$run_pid"
  done
  echo "note $case_name: never caught the run with copies waiting"
  return 1
}

# run_case NAME SIGNAL KIND: KIND rename, copy or hidden (copies into hidden
# files: /proc is covered in a mount namespace of the run's own).
run_case() {
  case_name=$1
  min_moved=200
  local signal=$2 kind=$3
  dir=$work/$case_name
  mkdir "$dir"
  # The terminal's modes as the run left them. Through sh, since an
  # interactive bash puts back its own modes when a job ends by a signal.
  local run="quotamov in out 4000000000"
  # shellcheck disable=SC2016 # for the pane's sh to expand
  local after='s=$?; stty -a >modes; echo $s >rc'
  case $kind in
    rename)
      make_inbound 20000 0
      mkdir "$dir/out"
      ;;
    copy | hidden)
      if [[ $kind == hidden ]]; then
        # Bundles of 1 MiB: the screen is brought up to date before each
        # copy, so most of the run is spent with copies waiting in a batch.
        make_inbound 300 $((1 << 20))
        min_moved=64
      else
        make_inbound 3000 4096
      fi
      mkdir "$shm/$case_name"
      ln -s "$shm/$case_name" "$dir/out"
      if [[ $kind == hidden ]]; then
        run="unshare -m sh -c 'mount -t tmpfs none /proc && exec $run'"
      fi
      ;;
  esac
  # In a subshell of its own, so that sh's "Terminated" stays out of err.
  printf '(exec %s 2>err); %s\n' "$run" "$after" >"$work/$case_name.sh"
  local command="sh $work/$case_name.sh"
  start_shell
  tm send-keys "$command" Enter
  wait_until 200 find_run || fail "the run did not start"
  wait_until 200 full_screen || fail "the run never went into full-screen mode"
  wait_until 400 under_way || fail "the run moved too little"
  local kept='' held=1
  if [[ $kind == hidden ]]; then
    held=0
    hold_while_copies_wait || held=$?
  fi
  if ((held == 2)); then
    echo "note $case_name: the run ended before the signal could be sent"
    wait_until 200 ended || fail "the run did not end"
    tm kill-server
    return 0
  fi
  if ((held == 0)); then
    kept=$(count_moved)
    kill -s "$signal" "$run_pid"
    kill -CONT "$run_pid"
  else
    kill -s "$signal" "$run_pid"
  fi
  wait_until 200 ended || fail "the run did not end after SIG$signal"
  rc=$(cat "$dir/rc")
  local number
  number=$(kill -l "$signal")
  [[ $rc == $((128 + number)) ]] || fail "exit status $rc, not $((128 + number))"
  wait_until 100 normal_screen || fail "still in full-screen mode"
  wait_until 100 prompt_last || fail "no prompt after the run"
  if ! grep -qE '(^|[ ;])icanon' "$dir/modes" || ! grep -qE '(^|[ ;])echo( |;|$)' "$dir/modes"; then
    fail "the terminal was left without echo or line editing: $(cat "$dir/modes")"
  fi
  if pane | grep -qE "[╔═╗║╚╝]|Moving"; then fail "a trace of the windows is left"; fi
  check_left_behind
  # The copies waiting for their batch's flush went; the ones before stayed.
  if [[ -n $kept ]] && (($(count_moved) != kept)); then
    fail "$kept bundles were complete at the signal, $(count_moved) are in the destination"
  fi
  tm kill-server
  rm -rf "$dir" "${shm:?}/$case_name"
}

# The terminal goes away under the run: the kernel hangs it up and the run,
# in its foreground process group, gets SIGHUP with nothing left to draw on.
hangup_case() {
  case_name=$1
  min_moved=200
  local kind=$2
  dir=$work/$case_name
  mkdir "$dir"
  make_inbound 3000 4096
  mkdir "$shm/$case_name"
  ln -s "$shm/$case_name" "$dir/out"
  # A shell of its own that outlives the hangup to write down the status;
  # the run itself gets SIGHUP's default disposition back from it.
  {
    echo 'trap : HUP'
    if [[ $kind == hidden ]]; then
      echo "unshare -m sh -c 'mount -t tmpfs none /proc && exec quotamov in out 4000000000' 2>err"
    else
      echo 'quotamov in out 4000000000 2>err'
    fi
    echo 'echo $? >rc'
  } >"$work/$case_name.sh"
  start_shell
  tm send-keys "bash $work/$case_name.sh" Enter
  wait_until 200 find_run || fail "the run did not start"
  wait_until 200 full_screen || fail "the run never went into full-screen mode"
  wait_until 400 under_way || fail "the run moved too little"
  tm kill-server
  wait_until 200 ended || fail "the run did not end after its terminal closed"
  rc=$(cat "$dir/rc")
  [[ $rc == $((128 + $(kill -l HUP))) ]] || fail "exit status $rc after the hangup"
  check_left_behind
}


kinds=(rename copy)
if [[ $(id -u) != 0 ]] || ! unshare -m true 2>/dev/null; then
  echo "note: not root, so the copies through hidden files are not tried"
elif grep -q __asan_init "$build_dir/quotamov"; then
  # The sanitizer's runtime cannot do without /proc.
  echo "note: a sanitizer build, so the copies through hidden files are not tried"
else
  kinds+=(hidden)
fi
for signal in INT TERM HUP QUIT; do
  for kind in "${kinds[@]}"; do run_case "$kind-$signal" "$signal" "$kind"; done
done
hangup_case hangup-copy copy
if [[ " ${kinds[*]} " == *" hidden "* ]]; then hangup_case hangup-hidden hidden; fi
echo "ok"
