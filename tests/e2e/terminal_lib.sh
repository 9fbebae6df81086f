# shellcheck shell=bash
# Sourced by the end-to-end scripts that drive a real terminal: an isolated
# tmux server of the script's own and helpers to read its pane.
#   source "$(dirname "$0")/terminal_lib.sh" NAME
# Skips the script (exit 77) where tmux or a C.UTF-8 locale is missing. The
# script's EXIT trap calls stop_server.
command -v tmux >/dev/null || { echo "skipped: tmux is not installed"; exit 77; }
locale -a 2>/dev/null | grep -qix 'c\.utf-\?8' || { echo "skipped: no C.UTF-8 locale"; exit 77; }
export LC_ALL=C.UTF-8

server=quotamov-$1-$$-$RANDOM
tm() { tmux -L "$server" "$@"; }
pane() { tm capture-pane -p; }
# Lines of the pane without the blank ones at the bottom.
pane_lines() { pane | sed -e ':a' -e '/^\n*$/{$d;N;ba' -e '}'; }
full_screen() { [[ $(tm display -p '#{alternate_on}') == 1 ]]; }
normal_screen() { [[ $(tm display -p '#{alternate_on}') == 0 ]]; }
# The pane's shell (started with PS1='$ ') waits at its prompt.
prompt_last() { [[ $(pane_lines | tail -n 1) == '$' ]]; }

fail() {
  echo "FAIL: $*"
  echo "--- pane:"
  pane 2>/dev/null || true
  exit 1
}

# wait_until TENTHS COMMAND...: polls every 0.1 s, at most TENTHS times.
wait_until() {
  local tries=$1 i
  shift
  for ((i = 0; i < tries; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The run (its pid in run_pid, the sourcing script's) is stopped by SIGSTOP.
# shellcheck disable=SC2154  # run_pid is set by the sourcing script
stopped() { [[ $(awk '{print $3}' "/proc/$run_pid/stat" 2>/dev/null) == T ]]; }
# The pane once tmux has taken in everything a stopped run wrote.
settled_pane() {
  local previous='' current i
  for ((i = 0; i < 20; i++)); do
    current=$(pane)
    [[ $current == "$previous" ]] && break
    previous=$current
    sleep 0.05
  done
  printf '%s' "$current"
}

# catch_screen CHECK [ARGS...]: while the run (run_pid) is in full-screen
# mode, stops it, reads the settled pane into `rows` and asks CHECK, which
# prints what is wrong with them or nothing; until CHECK is content, the run
# ends, or 500 tries. Leaves CHECK's last word in `problem`.
catch_screen() {
  local attempt
  problem="the run was never seen in full-screen mode"
  for ((attempt = 0; attempt < 500; attempt++)); do
    [[ -d /proc/$run_pid ]] || break
    if full_screen; then
      kill -STOP "$run_pid" 2>/dev/null || break
      wait_until 20 stopped || true
      # shellcheck disable=SC2034  # rows is for CHECK to read
      mapfile -t rows <<<"$(settled_pane)"
      problem=$("$@")
      kill -CONT "$run_pid" 2>/dev/null || true
      [[ -z $problem ]] && break
    fi
    sleep 0.01
  done
}

# Stops the server and removes the socket that it leaves behind.
stop_server() {
  tm kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$server"
}
