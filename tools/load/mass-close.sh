#!/usr/bin/env bash
# Other rooms' relay latency while thousands of connections close at once, for two builds of
# qorvex-services in turn (A, B, A, B, ...): each server pinned to the same cores with a fresh data folder
# holds HOLD signed-in idle connections (qorvex-load hold), a relay of ROOMS rooms at RATE messages a
# second per player runs beside them, and halfway through the relay the holding process is killed, so
# that every held connection ends at once. Prints the relay line of each run.
#
#   tools/load/mass-close.sh A_BIN B_BIN [ROUNDS]
#
# BUILD (default build: its qorvex-load), SERVER_CORES (default 0,1), LOAD_CORES (default 2-14), HOLD
# (default 15000), ROOMS (default 100), RATE (default 10), DURATION (relay seconds, default 6), PORT
# (default 61500), NICE (as in load-ab.sh: run under setsid for the autogroup to take it).
set -euo pipefail
a_bin="$1"
b_bin="$2"
rounds="${3:-3}"
build="${BUILD:-build}"
server_cores="${SERVER_CORES:-0,1}"
load_cores="${LOAD_CORES:-2-14}"
hold="${HOLD:-15000}"
rooms="${ROOMS:-100}"
rate="${RATE:-10}"
duration="${DURATION:-6}"
port="${PORT:-61500}"
work="$(mktemp -d /tmp/qorvex-mass-close.XXXXXX)"
# shellcheck source=tools/load/ab-lib.sh
. "$(dirname "$0")/ab-lib.sh"
server="" holder=""
stop() {
  for p in $holder $server; do kill "$p" 2> /dev/null || true; wait "$p" 2> /dev/null || true; done
  server="" holder=""
}
trap 'stop; rm -rf "$work"' EXIT

echo "A: $a_bin"
echo "B: $b_bin"
echo "servers on cores $server_cores, load on $load_cores; $hold held connections end at once halfway through a relay of $rooms rooms at $rate msg/s per player for $duration s"
run() {
  start_server "$2" 2
  taskset -c "$load_cores" "${nice[@]}" "$build/qorvex-load" hold --connections "$hold" --accounts 1000 --hold 600 \
    --port "$port" > "$work/hold.txt" 2>&1 &
  holder=$!
  # Held once the server has a descriptor for each.
  for _ in $(seq 600); do [ "$(ls /proc/$server/fd | wc -l)" -ge "$hold" ] && break; sleep 0.1; done
  taskset -c "$load_cores" "${nice[@]}" "$build/qorvex-load" relay --rooms "$rooms" --rate "$rate" --duration "$duration" \
    --warmup 1 --port "$port" --server-pid "$server" > "$work/relay.txt" 2>&1 &
  relay=$!
  sleep "$(awk -v d="$duration" 'BEGIN { print 1 + d / 2 + 1 }')"  # setup, warmup, half the window
  kill -9 "$holder"
  wait "$holder" 2> /dev/null || true
  holder=""
  wait "$relay" || true
  echo "--- round $3 $1 (load average $(cut -d' ' -f1 /proc/loadavg)): $(grep -E '^  relay ' "$work/relay.txt" | sed 's/^  relay *//')"
  stop
}
each_run "$rounds" run
