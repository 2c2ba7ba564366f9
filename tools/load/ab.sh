#!/usr/bin/env bash
# Two builds of qorvex-services side by side: full-speed relay runs that alternate between them (A, B,
# A, B, ... for each load), each server pinned to the same cores with a fresh data folder, so that
# whatever else the machine does falls on both alike. B is run with a metrics port that is scraped once a second, as
# Prometheus would (B_ARGS adds options; A gets A_ARGS).
#
#   tools/load/ab.sh A_BIN B_BIN [ROUNDS] [BUILD_DIR]
#
# SERVER_CORES (default 0,1), LOAD_CORES (default 2-14), PORT (default 47200; the metrics port is the
# next one), DURATION (seconds per run, default 10), CONFIGS (relay options separated by ';', default
# "--rooms 100 --window 8;--rooms 1000 --window 1") and NICE (a niceness for the servers and the load,
# e.g. -10 on a machine busy with other work; needs root) change the set-up. BUILD_DIR has qorvex-load.
# ECHO=1 adds, after A and B of each load, the bare echo server (qorvex-load echo-server) on the same cores
# at twice the load's --window (each socket of a room carries both players' chains, so twice the depth is
# the like-for-like baseline), and the ratios relay / echo of every round. PORT is best above the
# ephemeral ports (60999), where no client socket can hold it.
set -euo pipefail
a_bin="$1"
b_bin="$2"
rounds="${3:-3}"
build="${4:-build}"
server_cores="${SERVER_CORES:-0,1}"
load_cores="${LOAD_CORES:-2-14}"
port="${PORT:-47200}"
metrics_port=$((port + 1))
duration="${DURATION:-10}"
nice=(nice -n "${NICE:-0}")
read -r -a a_args <<< "${A_ARGS:-}"
read -r -a b_args <<< "${B_ARGS:-}"
configs=("--rooms 100 --window 8" "--rooms 1000 --window 1")
[ -n "${CONFIGS:-}" ] && IFS=';' read -r -a configs <<< "$CONFIGS"

work="$(mktemp -d /tmp/qorvex-ab.XXXXXX)"
server=""
scraper=""
stop_server() {
  [ -n "$scraper" ] && { kill "$scraper" 2> /dev/null || true; wait "$scraper" 2> /dev/null || true; }
  [ -n "$server" ] && { kill "$server" 2> /dev/null || true; wait "$server" 2> /dev/null || true; }
  server=""
  scraper=""
}
trap 'stop_server; rm -rf "$work"' EXIT

scrape() {
  while sleep 1; do
    (exec 3<> "/dev/tcp/127.0.0.1/$metrics_port" && printf 'GET /metrics HTTP/1.1\r\nHost: ab\r\n\r\n' >&3 && cat <&3) \
      > "$work/scrape.txt" 2> /dev/null && mv "$work/scrape.txt" "$work/last-metrics.txt" || true
  done
}

# echo_run CONFIG: the echo server at twice CONFIG's depth; appends "E|config|msgs/s|p99|echo cores".
echo_run() {
  local config="$1" window
  window="$(sed -nE 's/.*--window ([0-9]+).*/\1/p' <<< "$config")"
  taskset -c "$server_cores" "${nice[@]}" "$build/qorvex-load" echo-server --port "$port" > /dev/null &
  server=$!
  sleep 1
  # shellcheck disable=SC2086
  line="$(taskset -c "$load_cores" "${nice[@]}" "$build/qorvex-load" relay ${config/--window $window/--window $((2 * window))} \
    --duration "$duration" --warmup 2 --threads 8 --port 0 --echo-port "$port" --echo-pid "$server" | grep -E '^  echo baseline ' || true)"
  echo "E  $config, echo at --window $((2 * window)): ${line#  echo baseline }"
  record E "$config" "$line"
}

# record NAME CONFIG LINE: the figures of the load's LINE into the results, and the server stopped.
record() {
  local rate p99 cores
  rate="$(sed -nE 's/.*msgs\/s ([0-9,]+).*/\1/p' <<< "$3" | tr -d ,)"
  p99="$(sed -nE 's/.*p99 ([0-9.]+) ms.*/\1/p' <<< "$3")"
  cores="$(sed -nE 's/.*server CPU ([0-9.]+) cores.*/\1/p' <<< "$3")"
  echo "$1|$2|${rate:-0}|${p99:-0}|${cores:-0}" >> "$work/results"
  stop_server
  sleep 1
}

# run NAME CONFIG BIN ARGS... : one server, one load; appends "NAME|config|msgs/s|p99|server cores" to
# the results.
run() {
  local name="$1" config="$2" bin="$3"
  shift 3
  rm -rf "$work/data" "$work/accounts"
  taskset -c "$server_cores" "${nice[@]}" "$bin" --port "$port" --data-dir "$work/data" --quiet --no-rate-limits --max-per-address 0 "$@" > /dev/null &
  server=$!
  sleep 1
  if [ "$name" = B ]; then
    scrape &
    scraper=$!
  fi
  # shellcheck disable=SC2086
  line="$(taskset -c "$load_cores" "${nice[@]}" "$build/qorvex-load" relay $config --duration "$duration" --warmup 2 --threads 8 \
    --port "$port" --server-pid "$server" --accounts-file "$work/accounts" | grep -E '^  relay ' || true)"
  echo "$name  $config: ${line#  relay }"
  record "$name" "$config" "$line"
}

echo "A: $a_bin ${A_ARGS:-}"
echo "B: $b_bin --metrics-port $metrics_port ${B_ARGS:-} (scraped every second)"
echo "servers on cores $server_cores, load on cores $load_cores, niceness ${NICE:-0}, $rounds rounds, $duration s per run"
for ((r = 1; r <= rounds; ++r)); do
  echo "--- round $r"
  for config in "${configs[@]}"; do
    run A "$config" "$a_bin" "${a_args[@]}"
    run B "$config" "$b_bin" --metrics-port "$metrics_port" "${b_args[@]}"
    [ -n "${ECHO:-}" ] && echo_run "$config"
  done
done
if [ -s "$work/last-metrics.txt" ]; then
  echo "--- B's last scrape (relay lines)"
  grep -E '^qorvex_relay' "$work/last-metrics.txt" | grep -v ' 0$' || true
fi
# The machine's other work changes how much of its cores a server gets; messages per second of server
# CPU (msgs/s divided by the cores it used) is the cost of a message, steadier than msgs/s alone.
echo "--- medians over $rounds rounds: msgs/s, server cores, msgs per server core-second, p99 ms"
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for config in "${configs[@]}"; do
  for name in A B ${ECHO:+E}; do
    pick() { awk -F'|' -v n="$name" -v c="$config" "\$1 == n && \$2 == c { $1 }" "$work/results"; }
    rate="$(pick 'print $3' | median)"
    cores="$(pick 'print $5' | median)"
    per="$(pick 'if ($5 > 0) printf "%d\n", $3 / $5' | median)"
    p99="$(pick 'print $4' | median)"
    all="$(pick 'printf "%s/%s ", $3, $5')"
    echo "$name  $config: $rate msgs/s, $cores cores, $per per core-s, p99 $p99   runs (msgs/s/cores): $all"
  done
done
if [ -n "${ECHO:-}" ]; then
  echo "--- relay / echo at twice the depth, each round (A/B): by msgs/s, and by msgs per server core-second"
  for config in "${configs[@]}"; do
    ratios="$(awk -F'|' -v c="$config" '$2 == c { n[$1]++; r[$1, n[$1]] = $3; p[$1, n[$1]] = $5 > 0 ? $3 / $5 : 0 }
      END { for (i = 1; i <= n["E"]; ++i) printf "%.2f/%.2f  ", r["A", i] / r["E", i], r["B", i] / r["E", i];
            printf "  per core-s: ";
            for (i = 1; i <= n["E"]; ++i) if (p["E", i] > 0) printf "%.2f/%.2f  ", p["A", i] / p["E", i], p["B", i] / p["E", i] }' "$work/results")"
    echo "$config: $ratios"
  done
fi
