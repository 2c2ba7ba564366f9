#!/usr/bin/env bash
# Instructions qorvex-services spends per relayed message and per sign-in, counted by callgrind: unlike a
# time, the count stays put whatever else the machine runs. The server of BUILD_DIR runs under
# `valgrind --tool=callgrind` with two event loops; qorvex-load drives it, and the counters are zeroed and
# dumped around each workload (callgrind_control), so start-up and set-up are not counted.
#
#   tools/load/instructions.sh [BUILD_DIR] [--check FILE] [--record FILE]
#
# SERVER_BIN (default BUILD_DIR/qorvex-services) counts another build of the server (an older one, say).
# Prints "NAME INSTRUCTIONS" per workload. --record writes the figures to FILE; --check compares them with
# FILE and fails when one has grown by more than 10 % (CI runs it against tools/load/instructions.txt).
#
# Workloads:
#   relayed-message  10 rooms, each player sending 100 messages a second (open loop: one message per read,
#                    as under a light load), 2 s counted; divided by the messages the server relayed meanwhile
#                    (its /metrics).
#   sign-in          2 clients that connect, sign in and drop the connection, again and again for 2 s;
#                    divided by the sign-ins answered. Connecting and closing are part of it.
#   refereed-guess   10 refereed duels, each guessing 100 times a second (qorvex-load duel, after its relay
#                    phase), 2 s counted; divided by the guesses the server refereed meanwhile (the calls of
#                    DuelReferee::guess in the dump). Marking a guess and telling both players is all in it.
set -euo pipefail
build="${1:-build}"
shift || true
mode=print
file=
while [ $# -gt 0 ]; do
  case "$1" in
    --check) mode=check; file="$2"; shift 2 ;;
    --record) mode=record; file="$2"; shift 2 ;;
    *) echo "usage: $0 [BUILD_DIR] [--check FILE] [--record FILE]" >&2; exit 2 ;;
  esac
done
for tool in valgrind callgrind_control curl; do
  command -v "$tool" > /dev/null || { echo "instructions: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/qorvex-instructions.XXXXXX)"
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2> /dev/null && wait "$server" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out.%p" --dump-instr=no --compress-strings=no \
  "${SERVER_BIN:-$build/qorvex-services}" --port 0 --metrics-port 0 --threads 2 --data-dir "$work/data" --quiet \
  --no-rate-limits --max-per-address 0 > "$work/server.log" 2> "$work/valgrind.log" &
server=$!
for _ in $(seq 1 600); do
  grep -q "listening on" "$work/server.log" 2> /dev/null && break
  kill -0 "$server" 2> /dev/null || { cat "$work/valgrind.log" >&2; exit 1; }
  sleep 0.1
done
port="$(sed -n 's/^qorvex-services listening on .*:\([0-9]*\)$/\1/p' "$work/server.log" | head -1)"
metrics="$(sed -n 's/^qorvex-services metrics on .*:\([0-9]*\)$/\1/p' "$work/server.log" | head -1)"
[ -n "$port" ] && [ -n "$metrics" ] || { echo "instructions: the server did not start" >&2; cat "$work/server.log" "$work/valgrind.log" >&2; exit 1; }

load() { "$build/qorvex-load" "$@" --port "$port" --accounts-file "$work/accounts" > "$work/load.log" 2>&1; }
relayed() { curl -sf "http://127.0.0.1:$metrics/metrics" | awk '/^qorvex_relayed_messages_total/ { n += $2 } END { printf "%d\n", n }'; }
# Instructions since the last zeroing: the total of the dump callgrind_control just asked for.
dumped=0
instructions() {
  callgrind_control -d "$server" > /dev/null 2>&1
  dumped=$((dumped + 1))
  local out
  for _ in $(seq 1 100); do
    out="$(ls "$work"/callgrind.out."$server".* 2> /dev/null | sort -t. -k3 -n | tail -1)"
    [ "$(ls "$work"/callgrind.out."$server".* 2> /dev/null | wc -l)" -ge "$dumped" ] && grep -q '^totals:' "$out" 2> /dev/null && break
    sleep 0.1
  done
  awk '/^totals:/ { print $2; exit }' "$out"
}

declare -A figure
# Accounts for both workloads, signed up before anything is counted.
load signin --concurrency 2 --accounts 40 --duration 0.5 --relay-rooms 0 --threads 1

# Relayed messages: zeroed once the relay runs, dumped 2 s later.
"$build/qorvex-load" relay --rooms 10 --rate 100 --warmup 6 --duration 4 --threads 1 --port "$port" > "$work/relay.log" 2>&1 &
relay=$!
for _ in $(seq 1 300); do [ "$(relayed)" -gt 0 ] && break; sleep 0.1; done
sleep 1
before="$(relayed)"
callgrind_control -z "$server" > /dev/null 2>&1
sleep 2
ir="$(instructions)"
after="$(relayed)"
wait "$relay" || { cat "$work/relay.log" >&2; exit 1; }
[ "$after" -gt "$before" ] || { echo "instructions: nothing was relayed" >&2; cat "$work/relay.log" >&2; exit 1; }
figure[relayed-message]=$((ir / (after - before)))

# Sign-ins, counted over the whole run of the load.
callgrind_control -z "$server" > /dev/null 2>&1
load signin --concurrency 2 --accounts 40 --duration 2 --relay-rooms 0 --threads 1 || { cat "$work/load.log" >&2; exit 1; }
ir="$(instructions)"
signins="$(sed -n 's/^ *sign-in idle .*(\([0-9,]*\) in .*/\1/p' "$work/load.log" | tr -d , | head -1)"
[ -n "$signins" ] && [ "$signins" -gt 0 ] || { echo "instructions: no sign-in was answered" >&2; cat "$work/load.log" >&2; exit 1; }
figure[sign-in]=$((ir / signins))

# Refereed guesses: zeroed once the duels run (the duel mode's relay phase is over), dumped 2 s later.
# The guesses come from the dump itself: the calls of DuelReferee::guess (one a guess, each on its turn).
"$build/qorvex-load" duel --rooms 10 --rate 100 --warmup 3 --duration 4 --threads 1 --port "$port" \
  --accounts-file "$work/accounts" > "$work/duel.log" 2>&1 &
duel=$!
for _ in $(seq 1 600); do grep -q "^ *relay " "$work/duel.log" 2> /dev/null && break; sleep 0.1; done
grep -q "^ *relay " "$work/duel.log" || { echo "instructions: the duels did not begin" >&2; cat "$work/duel.log" >&2; exit 1; }
sleep 2
callgrind_control -z "$server" > /dev/null 2>&1
sleep 2
ir="$(instructions)"
guesses="$(awk '/^cfn=/ { hit = ($0 ~ /DuelReferee::guess/) } /^calls=/ { if (hit) { split($1, a, "="); n += a[2] } hit = 0 }
  END { printf "%d\n", n }' "$(ls "$work"/callgrind.out."$server".* | sort -t. -k3 -n | tail -1)")"
wait "$duel" || { cat "$work/duel.log" >&2; exit 1; }
[ "$guesses" -gt 0 ] || { echo "instructions: no guess was refereed" >&2; cat "$work/duel.log" >&2; exit 1; }
figure[refereed-guess]=$((ir / guesses))

names=(relayed-message sign-in refereed-guess)
for n in "${names[@]}"; do echo "$n ${figure[$n]}"; done
case "$mode" in
  record)
    {
      echo "# Instructions per operation of qorvex-services under callgrind (tools/load/instructions.sh);"
      echo "# CI fails when one grows by more than 10 %. Record again after a change that is meant to cost more."
      for n in "${names[@]}"; do echo "$n ${figure[$n]}"; done
    } > "$file"
    echo "recorded in $file"
    ;;
  check)
    failed=0
    while read -r n recorded; do
      case "$n" in '#'* | '') continue ;; esac
      now="${figure[$n]:-none}"
      if [ "$recorded" = none ] || [ "$now" = none ]; then
        echo "$n: recorded $recorded, now $now (not compared)"
        continue
      fi
      ratio="$(awk -v a="$now" -v b="$recorded" 'BEGIN { printf "%.3f", a / b }')"
      if awk -v a="$now" -v b="$recorded" 'BEGIN { exit !(a > 1.10 * b) }'; then
        echo "$n: $now instructions against $recorded recorded ($ratio x): more than 10 % over"
        failed=1
      else
        echo "$n: $now instructions against $recorded recorded ($ratio x)"
      fi
    done < "$file"
    [ "$failed" -eq 0 ] || exit 1
    ;;
esac
