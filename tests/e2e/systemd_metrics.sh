#!/usr/bin/env bash
# The README's monitoring recipe with Debian's node exporter as it installs
# (see systemd_lib.sh, package mode): the service writes its figures into
# its own /var/lib/quotamov, a link in the exporter's textfile directory
# (root's, 0755) makes them the exporter's, and a scrape shows them. A
# metrics file the service cannot write (straight into the exporter's
# directory, read-only in its sandbox) is said in the journal, and the run
# still succeeds.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source "$(dirname "$0")/systemd_lib.sh"
fail() { echo "FAIL: $*"; exit 1; }
systemd_needs
for tool in cpack dpkg-deb dpkg-shlibdeps curl ss; do
  command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[[ -f /lib/systemd/system/prometheus-node-exporter.service ]] ||
  { echo "skipped: Debian's prometheus-node-exporter is not installed"; exit 77; }
systemd_prepare metrics "$build_dir" package
systemd_boot basic.target
in_ns dpkg -i "$sd_work/quotamov.deb" >"$sd_work/dpkg.log" 2>&1 || { cat "$sd_work/dpkg.log"; fail "dpkg -i"; }

# The exporter as installed, on a free port of 127.0.0.1.
for ((attempt = 0; attempt < 20; attempt++)); do
  port=$((20000 + RANDOM % 40000))
  ss -Hltn "sport = :$port" | grep -q . || break
done
in_ns sed -i "s|^ARGS=.*|ARGS=\"--web.listen-address=127.0.0.1:$port\"|" /etc/default/prometheus-node-exporter
in_ns systemctl start prometheus-node-exporter.service
textfiles=$(in_ns sed -n 's/^ *--collector.textfile.directory=\(.*\)/\1/p' /etc/default/prometheus-node-exporter | head -n 1)
textfiles=${textfiles:-/var/lib/prometheus/node-exporter}

# The recipe: one link, as the README has it.
in_ns ln -s /var/lib/quotamov/quotamov.prom "$textfiles/quotamov.prom"
in_ns su -s /bin/sh ftn -c 'head -c 700 /dev/urandom >/var/spool/ftn/inb/.x; mv /var/spool/ftn/inb/.x /var/spool/ftn/inb/0000abcd.mo0'
result=$(run_service)
[[ $result == "success 0" ]] || fail "the run: $result"
scrape() { curl -sf "http://127.0.0.1:$port/metrics"; }
wait_until 10 sh -c "curl -sf http://127.0.0.1:$port/metrics | grep -q '^quotamov_delivered_bundles{.*} 1$'" ||
  fail "the exporter does not show the run's figures: $(scrape | grep -E 'quotamov|textfile' || true)"
# Other collectors of the package (its timers' .prom files) may be caught
# mid-write by one scrape: a clean one must follow.
wait_until 10 sh -c "curl -sf http://127.0.0.1:$port/metrics | grep -qx 'node_textfile_scrape_error 0'" ||
  fail "the exporter could not read the file: $(in_ns ls -l "$textfiles"; journal prometheus-node-exporter.service | tail -n 5)"

# Straight into the exporter's directory: refused, and the journal says so.
in_ns sed -i "s|^OPTIONS=.*|OPTIONS=\"--metrics $textfiles/direct.prom\"|" /etc/default/quotamov
before=$(journal quotamov.service | wc -l)
result=$(run_service)
[[ $result == "success 0" ]] || fail "a metrics file that cannot be written: $result"
journal quotamov.service | tail -n +$((before + 1)) | grep -qF "metrics file $textfiles/direct.prom" ||
  fail "the journal does not say the metrics file could not be written: $(journal quotamov.service | tail -n 5)"
echo "ok"
