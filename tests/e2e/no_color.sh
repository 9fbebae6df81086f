#!/usr/bin/env bash
# NO_COLOR in a real terminal (an isolated tmux server): boxdemo's alert,
# yellow on red, is drawn in colour; with NO_COLOR set and not empty the
# same screen carries no colour at all (bold and reverse may stay), and with
# NO_COLOR set but empty it is in colour again.
set -euo pipefail
build=$1
boxdemo=$build/boxdemo
[[ -x $boxdemo ]] || { echo "no $boxdemo"; exit 1; }
source "$(dirname "$0")/terminal_lib.sh" nocolor
trap stop_server EXIT

# The escape sequences of the pane, one SGR parameter list a line, into
# $sgr. Each case on a server of its own, ended before the next starts.
base=$server
cases=0
sgr_of_alert() {  # environment assignment for boxdemo
  stop_server
  server=$base-$((++cases))
  tm -f /dev/null new-session -d -x 80 -y 25 \
    "env -i PATH=/usr/bin:/bin HOME=/tmp TERM=xterm-256color LC_ALL=C.UTF-8 $1 '$boxdemo'"
  wait_until 100 eval 'pane | grep -qF "An alert: yellow on red"' || fail "no alert shown"
  sgr=$(tm capture-pane -p -e | grep -oE $'\e\\[[0-9;]*m' | sort -u)
}

# A colour: 30-37, 40-47, 90-97, 100-107, or an extended 38;/48; one.
has_colour() { grep -qE $'\e\\[([0-9;]*;)?(3[0-8]|4[0-8]|9[0-7]|10[0-7])(;[0-9;]*)?m' <<<"$1"; }

sgr_of_alert ""
has_colour "$sgr" || fail "the alert has no colour without NO_COLOR: $sgr"
sgr_of_alert "NO_COLOR=1"
! has_colour "$sgr" || fail "NO_COLOR=1 still draws colour: $(od -c <<<"$sgr" | head)"
sgr_of_alert "NO_COLOR="
has_colour "$sgr" || fail "an empty NO_COLOR turned the colour off"
echo "ok"
