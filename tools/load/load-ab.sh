#!/usr/bin/env bash
# Two builds of qorvex-services side by side under one qorvex-load mode: runs that alternate between
# them (A, B, A, B, ...), each server pinned to the same cores with a fresh data folder, so that whatever
# else the machine does falls on both alike. Prints each run's result lines.
#
#   tools/load/load-ab.sh A_BIN B_BIN ROUNDS MODE [LOAD OPTIONS...]
#   e.g. tools/load/load-ab.sh old/qorvex-services build/qorvex-services 5 signin --concurrency 16 \
#          --accounts 1000 --duration 5 --relay-rooms 100 --window 8
#
# BUILD (default build: its qorvex-load), SERVER_CORES (default 0,1), LOAD_CORES (default 2-14),
# SERVER_THREADS (default 2), PORT (default 61400, above the ephemeral ports that the load takes its own
# from), NICE (niceness of servers and load; needs root). With the kernel's autogroups on
# (/proc/sys/kernel/sched_autogroup_enabled), a niceness only weighs threads of one session against each
# other: run the script under setsid, and NICE also goes to its session's autogroup, which is what weighs
# it against the machine's other work.
set -euo pipefail
a_bin="$1"
b_bin="$2"
rounds="$3"
shift 3
build="${BUILD:-build}"
server_cores="${SERVER_CORES:-0,1}"
load_cores="${LOAD_CORES:-2-14}"
port="${PORT:-61400}"
work="$(mktemp -d /tmp/qorvex-load-ab.XXXXXX)"
# shellcheck source=tools/load/ab-lib.sh
. "$(dirname "$0")/ab-lib.sh"
server=""
stop_server() {
  [ -n "$server" ] && { kill "$server" 2> /dev/null || true; wait "$server" 2> /dev/null || true; }
  server=""
}
trap 'stop_server; rm -rf "$work"' EXIT

echo "A: $a_bin"
echo "B: $b_bin"
echo "servers on cores $server_cores (--threads ${SERVER_THREADS:-2}), load on $load_cores, niceness ${NICE:-0}; load: $*"
run() {
  start_server "$2" "${SERVER_THREADS:-2}"
  echo "--- round $3 $1 (load average $(cut -d' ' -f1 /proc/loadavg))"
  taskset -c "$load_cores" "${nice[@]}" "$build/qorvex-load" "${load[@]}" --port "$port" --server-pid "$server" \
    --accounts-file "$work/accounts" | grep -E '^  ' || true
  stop_server
}
load=("$@")
each_run "$rounds" run
