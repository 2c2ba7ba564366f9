#!/usr/bin/env bash
# The cluster capacity table: the most rooms one node, two nodes with half of the rooms across and two
# nodes with all of them across carry under a relay p99, at each rate of RATES, for each server build
# given, all in one run:
#   NICE=-10 tools/load/cluster-table.sh BEFORE_BIN AFTER_BIN [AFTER_NODE_ARGS]
# Each build gets a cluster of its own (tools/load/cluster-bench.sh: fresh PostgreSQL and NATS, the
# nodes pinned). The load runs in one process per node, each on cores of its own (CORES_LOAD1 and
# CORES_LOAD2): one node takes all the rooms from the first; two nodes take half of them from each,
# the first process's rooms hosted on node a, the second's on node b, and the two meet before measuring
# (qorvex-load --barrier) so that both measure the same seconds. A step passes when every process's
# p99 is under the target with nothing lost (a failure is run again once); the steps go up until one
# fails. AFTER_NODE_ARGS go to the second build's nodes (e.g. --match-local-ms 0: the rooms are opened
# one at a time, and a quick match that keeps a waiting player for its own node would wait out each
# crossing room's pairing).
#   RATES (default "10 1"), ROOMS_10 / ROOMS_1 (room counts stepped at each rate), TARGET_10 / TARGET_1
#   (p99 targets, ms), DURATION, WARMUP.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
export RATES=${RATES:-"10 1"} ROOMS_10=${ROOMS_10:-"1000 1500 2000 2500 3000 3500 4000"} ROOMS_1=${ROOMS_1:-"4000 9900 14000 19800"}
export TARGET_10=${TARGET_10:-10} TARGET_1=${TARGET_1:-3} DURATION=${DURATION:-8} WARMUP=${WARMUP:-2}
export LOAD1=${CORES_LOAD1:-8-10} LOAD2=${CORES_LOAD2:-11-13}

if [ "${1:-}" = --inside ]; then
  shift
  crossed() { curl -s "http://127.0.0.1:$1/metrics" | awk '/^qorvex_cluster_relayed_out_total/ {print $2}'; }
  # One load process: its output's relay line.
  one() { # cores port second-port accounts rooms rate extra...
    local cores=$1 port=$2 second=$3 acc=$4 rooms=$5 rate=$6; shift 6
    local s=(); [ "$second" != 0 ] && s=(--second-port "$second")
    taskset -c "$cores" nice -n "${NICE:-0}" "$LOAD_BIN" relay --rooms "$rooms" --rate "$rate" --duration "$DURATION" --warmup "$WARMUP" \
      --threads 3 --port "$port" "${s[@]}" --accounts-file "$acc" --setup-limit 300 "$@" 2>&1 | grep "^  relay " || echo "  relay FAILED"
  }
  # Runs one step; prints its line and sets PASS.
  step() { # setup rooms rate target
    local setup=$1 rooms=$2 rate=$3 target=$4 out p99 lines ca cb x
    ca=$(crossed "$METRICS_A"); cb=$(crossed "$METRICS_B")
    local bar; bar=$(mktemp -d)
    case $setup in
      one) lines=$(one "$LOAD1" "$PORT_A" 0 "$DIR/acc1" "$rooms" "$rate" --server-pid "$NODE_A") ;;
      half|all)
        local share; share=$([ "$setup" = half ] && echo 0.5 || echo 1)
        # The second process pairs its players once the first has paired all of its own: the quick-match
        # queue is shared, and each room must hold two players of one process.
        lines=$( { one "$LOAD1" "$PORT_A" "$PORT_B" "$DIR/acc1" $((rooms / 2)) "$rate" --cross-share "$share" --server-pid "$NODE_A" \
                     --second-pid "$NODE_B" --barrier "$bar" --together 2 &
                   for _ in $(seq 3000); do [ -n "$(ls -A "$bar")" ] && break; sleep 0.1; done
                   one "$LOAD2" "$PORT_B" "$PORT_A" "$DIR/acc2" $((rooms / 2)) "$rate" --cross-share "$share" --barrier "$bar" --together 2 &
                   wait; } ) ;;
    esac
    rm -rf "$bar"
    p99=$(sed -n 's/.* p99 \([0-9.]*\) ms.*/\1/p' <<< "$lines" | sort -g | tail -1)
    PASS=1
    { [ -z "$p99" ] || grep -q "FAILED\|lost" <<< "$lines" || [ "$(awk -v p="$p99" -v t="$target" 'BEGIN { print (p < t) }')" = 0 ]; } && PASS=0
    x=$(( $(crossed "$METRICS_A") + $(crossed "$METRICS_B") - ca - cb ))
    printf '%-5s %5d rooms at %s msg/s: %s  worst p99 %s ms; crossed %s%% of the messages\n' "$setup" "$rooms" "$rate" \
      "$([ $PASS = 1 ] && echo pass || echo FAIL)" "${p99:-?}" "$(awk -v x="$x" -v n="$rooms" -v r="$rate" -v t="$((WARMUP + DURATION))" 'BEGIN { printf "%.0f", 100 * x / (2 * n * r * t) }')"
    sed 's/^/        /' <<< "$lines"
    sleep 2  # the nodes take the closes before the next step
  }
  echo "$PINNING; the load: one process per node, cores $LOAD1 and $LOAD2"
  grep -m1 "model name" /proc/cpuinfo; echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
  for rate in $RATES; do
    rooms_var=ROOMS_$rate target_var=TARGET_$rate
    for setup in one half all; do
      best=0
      for n in ${!rooms_var}; do
        step "$setup" "$n" "$rate" "${!target_var}"; [ $PASS = 0 ] && step "$setup" "$n" "$rate" "${!target_var}"
        [ $PASS = 1 ] && best=$n || break
      done
      echo "RESULT rate $rate target ${!target_var} ms: $setup $best"
    done
  done
  echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

BEFORE=$1 AFTER=$2 AFTER_ARGS=${3:-}
for build in before after; do
  bin=$BEFORE args=""; [ $build = after ] && bin=$AFTER args=$AFTER_ARGS
  echo "=== $build: $bin $args"
  SERVER_BIN=$bin NODE_ARGS="$args" CORES_LOAD="$LOAD1,$LOAD2" "$here/cluster-bench.sh" "$here/cluster-table.sh" --inside
done
