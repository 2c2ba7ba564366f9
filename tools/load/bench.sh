#!/usr/bin/env bash
# Every figure of docs/performance.md in one go: qorvex-services and the bare echo server pinned to the
# same two cores, the load on the others, a fresh data folder. Each qorvex-load run stops by itself.
#
#   tools/load/bench.sh [BUILD_DIR] [MODE...]     modes: hold relay-rate relay-full signin match saves
#
# SERVER_BIN (default BUILD_DIR/qorvex-services; e.g. an older build to compare with), SERVER_CORES
# (default 0,1), LOAD_CORES (default 2-14), PORT (default 47100; the echo server takes the next one),
# SERVER_ARGS (extra qorvex-services options, e.g. raised limits) and NICE (a niceness for the
# server, the echo server and the load, e.g. -10 on a machine busy with other work; needs root) change
# the set-up.
set -euo pipefail
build="${1:-build}"
shift || true
modes=("$@")
[ ${#modes[@]} -eq 0 ] && modes=(hold relay-rate relay-full signin match saves)
server_cores="${SERVER_CORES:-0,1}"
load_cores="${LOAD_CORES:-2-14}"
port="${PORT:-47100}"
echo_port=$((port + 1))
read -r -a server_args <<< "${SERVER_ARGS:-}"
nice=(nice -n "${NICE:-0}")

data="$(mktemp -d /tmp/qorvex-load-bench.XXXXXX)"
taskset -c "$server_cores" "${nice[@]}" "${SERVER_BIN:-$build/qorvex-services}" --port "$port" --data-dir "$data/server" --quiet "${server_args[@]}" &
server=$!
taskset -c "$server_cores" "${nice[@]}" "$build/qorvex-load" echo-server --port "$echo_port" --lifetime 3600 > "$data/echo.log" &
echo_server=$!
cleanup() {
  kill "$server" "$echo_server" 2> /dev/null || true
  wait "$server" "$echo_server" 2> /dev/null || true
  rm -rf "$data"
}
trap cleanup EXIT
sleep 1

load() {
  echo "+ taskset -c $load_cores qorvex-load $*"
  taskset -c "$load_cores" "${nice[@]}" "$build/qorvex-load" "$@" --port "$port" --server-pid "$server" --accounts-file "$data/accounts" \
    || echo "(qorvex-load exited with $?)"
  sleep 2  # the server takes the closed connections before the next run
}

echo "qorvex-services pid $server on cores $server_cores${SERVER_ARGS:+ with $SERVER_ARGS}; echo server pid $echo_server on the same cores; load on cores $load_cores; niceness ${NICE:-0}"
for mode in "${modes[@]}"; do
  case "$mode" in
    hold) load hold --connections 19000 --hold 10 --threads 8 ;;
    relay-rate) load relay --rooms 9900 --rate 1 --duration 20 --warmup 2 --threads 8 --echo-port "$echo_port" --echo-pid "$echo_server" ;;
    relay-full)
      load relay --rooms 100 --window 8 --duration 10 --threads 8 --echo-port "$echo_port" --echo-pid "$echo_server"
      load relay --rooms 1000 --window 1 --duration 10 --threads 8 --echo-port "$echo_port" --echo-pid "$echo_server"
      load relay --rooms 100 --window 64 --duration 10 --threads 8 --echo-port "$echo_port" --echo-pid "$echo_server" ;;
    signin)
      load signin --concurrency 16 --accounts 1000 --duration 10 --relay-rooms 100 --window 8 --threads 4
      load signin --concurrency 64 --accounts 1000 --duration 10 --relay-rooms 100 --window 8 --threads 4 ;;
    match) load match --pairs 100 --duration 10 --threads 4 ;;
    saves)
      load saves --savers 100 --rooms 100 --rate 10 --duration 10 --threads 4
      load saves --savers 1000 --rooms 100 --rate 10 --duration 10 --threads 4
      load saves --savers 1000 --save-rate 1 --rooms 100 --rate 10 --duration 10 --threads 4 ;;
    *) echo "unknown mode $mode" >&2; exit 2 ;;
  esac
done
