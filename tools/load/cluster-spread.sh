#!/usr/bin/env bash
# One relay load spread four ways over the nodes, twice: one node; two nodes with all players quick-matching
# at once (natural pairing); two nodes with half of the rooms, then all of them, pairing a player of each
# node. Shows what a message costs the nodes in CPU when its room crosses NATS. Inside cluster-bench.sh:
#   NICE=-10 tools/load/cluster-bench.sh tools/load/cluster-spread.sh        (ROOMS, default 1000; RATE, default 10)
set -u
: "${L:?run inside tools/load/cluster-bench.sh}"
R="relay --rooms ${ROOMS:-1000} --rate ${RATE:-10} --duration 8 --warmup 2 --threads 6 --port $PORT_A --server-pid $NODE_A --accounts-file $DIR/acc"
echo "$PINNING; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for round in 1 2; do
for how in one natural half all; do
  case $how in
    one) extra="" ;;
    natural) extra="--second-port $PORT_B --second-pid $NODE_B" ;;
    half) extra="--second-port $PORT_B --second-pid $NODE_B --cross-share 0.5" ;;
    all) extra="--second-port $PORT_B --second-pid $NODE_B --cross-share 1" ;;
  esac
  ca=$(curl -s localhost:$METRICS_A/metrics | awk '/^qorvex_cluster_relayed_out_total/ {print $2}')
  cb=$(curl -s localhost:$METRICS_B/metrics | awk '/^qorvex_cluster_relayed_out_total/ {print $2}')
  line=$($L $R $extra 2>&1 | grep "^  relay ")
  x=$(( $(curl -s localhost:$METRICS_A/metrics | awk '/^qorvex_cluster_relayed_out_total/ {print $2}') + $(curl -s localhost:$METRICS_B/metrics | awk '/^qorvex_cluster_relayed_out_total/ {print $2}') - ca - cb ))
  echo "$how: $line  crossed $x of $(( ${ROOMS:-1000} * 2 * ${RATE:-10} * 10 ))"
  sleep 2
done
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
