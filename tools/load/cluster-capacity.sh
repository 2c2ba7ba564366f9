#!/usr/bin/env bash
# The most rooms one node and two nodes carry at the same relay p99, side by side in one run. Inside
# cluster-bench.sh (which starts the nodes, PostgreSQL and NATS, each pinned):
#   NICE=-10 tools/load/cluster-bench.sh tools/load/cluster-capacity.sh
# For each room count of ROOMS, in turn: one node (every player on node a, all quick-matching at once)
# and two nodes (half of the players on each; the rooms are opened one at a time, as players arriving one
# by one at a balancer would pair, and a share CROSS of them, default one half, pairs a player of each
# node, so that its messages cross NATS).
# A count passes when the relay p99 stays under TARGET_MS with nothing lost; a failure is run again once
# (the machine may have had a bad moment) before that set-up stops stepping. RATE messages a second per
# player, DURATION measured seconds after WARMUP.
set -u
: "${L:?run inside tools/load/cluster-bench.sh}"
ROOMS="${ROOMS:-1000 2000 3000 4000 5000 6000 7000 8000 9000 9900}"
TARGET_MS="${TARGET_MS:-3}" RATE="${RATE:-1}" DURATION="${DURATION:-10}" WARMUP="${WARMUP:-2}" THREADS="${THREADS:-6}"
# CROSS=natural instead lets all players quick-match at once, as on a busy cluster: they then pair mostly
# with players of their own node (each node's grouped store commits take its own waiting players first).
CROSS="${CROSS:-0.5}"
ACC=$DIR/accounts
crossed() { curl -s "http://127.0.0.1:$1/metrics" | awk '/^qorvex_cluster_relayed_out_total/ {print $2}'; }

# Runs one step; prints its line and sets PASS (1/0).
step() { # label rooms [relay options...]
  local label=$1 rooms=$2; shift 2
  local ca cb out line p99
  ca=$(crossed "$METRICS_A"); cb=$(crossed "$METRICS_B")
  out=$($L relay --rooms "$rooms" --rate "$RATE" --duration "$DURATION" --warmup "$WARMUP" --threads "$THREADS" \
        --port "$PORT_A" --server-pid "$NODE_A" --accounts-file "$ACC" "$@" 2>&1)
  line=$(grep "^  relay " <<< "$out")
  p99=$(sed -n 's/.* p99 \([0-9.]*\) ms.*/\1/p' <<< "$line")
  local over; over=$(awk -v p="${p99:-999}" -v t="$TARGET_MS" 'BEGIN { print (p < t) ? 0 : 1 }')
  PASS=1; { [ -z "$line" ] || [ "$over" = 1 ] || grep -q "lost" <<< "$line"; } && PASS=0
  local x=$(( $(crossed "$METRICS_A") + $(crossed "$METRICS_B") - ca - cb ))
  local share; share=$(awk -v x="$x" -v n="$rooms" -v r="$RATE" -v t="$((WARMUP + DURATION))" 'BEGIN { printf "%.0f", 100 * x / (2 * n * r * t) }')
  printf '%-9s %5d rooms  %s  %s  crossed nodes: %s%% of the messages\n' "$label" "$rooms" "$([ $PASS = 1 ] && echo pass || echo FAIL)" \
    "$(sed 's/^  relay *//' <<< "${line:-$(tail -2 <<< "$out")}")" "$share"
  sleep 2  # the nodes take the closes before the next step
}

echo "relay at $RATE msg/s per player, p99 target $TARGET_MS ms; $PINNING"
grep -m1 "model name" /proc/cpuinfo; echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
one=0 best2=0 oneOn=1 twoOn=1
for n in $ROOMS; do
  if [ $oneOn = 1 ]; then
    step "one node" "$n"; [ $PASS = 0 ] && step "one node" "$n"
    if [ $PASS = 1 ]; then one=$n; else oneOn=0; fi
  fi
  if [ $twoOn = 1 ]; then
    two=(--second-port "$PORT_B" --second-pid "$NODE_B")
    [ "$CROSS" != natural ] && two+=(--cross-share "$CROSS")
    step "two nodes" "$n" "${two[@]}"; [ $PASS = 0 ] && step "two nodes" "$n" "${two[@]}"
    if [ $PASS = 1 ]; then best2=$n; else twoOn=0; fi
  fi
  [ $oneOn = 0 ] && [ $twoOn = 0 ] && break
done
echo "most rooms under p99 $TARGET_MS ms: one node $one, two nodes $best2$([ $twoOn = 1 ] && echo ' (or more: the last step passed)')"
awk -v a="$one" -v b="$best2" 'BEGIN { if (a > 0) printf "two nodes / one node: %.2f\n", b / a }'
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
