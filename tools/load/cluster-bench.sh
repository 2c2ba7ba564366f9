#!/usr/bin/env bash
# Two qorvex-services nodes (cores 0,1 and 2,3) on one PostgreSQL (cores 4-6, fsync on) and one NATS (core 7),
# the load on cores 8-14; runs the command given with $L set to the load tool, e.g.
#   tools/load/cluster-bench.sh bash -c '$L relay --rooms 1000 --rate 1 --port 47610 --second-port 47611'
# ($NODE_A and $NODE_B are the nodes' pids; their metrics are on ports 47612 and 47613.)
# Needs root (PostgreSQL runs as the postgres user). BUILD (default build) is the optimized tree (SERVER_BIN another
# qorvex-services, to compare with); NICE (e.g. -10)
# a niceness for everything it starts, on a machine busy with other work.
set -u
B="$(cd "$(dirname "$0")/../.." && pwd)/${BUILD:-build}"
N="nice -n ${NICE:-0}"
PGBIN=$(ls -d /usr/lib/postgresql/*/bin | tail -1)
D=/tmp/qv-bench; rm -rf $D; mkdir -p $D/pg $D/a $D/b; chown postgres $D/pg
su postgres -s /bin/bash -c "$PGBIN/initdb -D $D/pg/data -U qorvex --auth=trust -E UTF8 >/dev/null"
$N su postgres -s /bin/bash -c "taskset -c 4-6 $PGBIN/postgres -D $D/pg/data -p 47620 -k $D/pg -c listen_addresses=127.0.0.1 -c max_connections=200 > $D/pg/log 2>&1 &"
taskset -c 7 $N nats-server -a 127.0.0.1 -p 47630 > $D/nats.log 2>&1 & NATS=$!
for i in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/47630) 2>/dev/null && break; sleep 0.2; done; sleep 2
psql -h 127.0.0.1 -p 47620 -U qorvex -d postgres -c "CREATE DATABASE qorvex" >/dev/null
S="--store postgresql://qorvex@127.0.0.1:47620/qorvex --bus nats://127.0.0.1:47630 --no-rate-limits --max-per-address 0 --quiet"
taskset -c 0,1 $N ${SERVER_BIN:-$B/qorvex-services} --port 47610 --metrics-port 47612 --data-dir $D/a --node-id a $S > $D/a.log 2>&1 & A=$!
sleep 2
taskset -c 2,3 $N ${SERVER_BIN:-$B/qorvex-services} --port 47611 --metrics-port 47613 --data-dir $D/b --node-id b $S > $D/b.log 2>&1 & BB=$!
sleep 2
L="taskset -c 8-14 $N $B/qorvex-load"; ss -ltn | grep -q ":47610 " && ss -ltn | grep -q ":47611 " || { echo "nodes did not start"; cat $D/a.log $D/b.log; }
stop() {
  kill $A $BB $NATS 2>/dev/null; wait $A $BB 2>/dev/null
  su postgres -s /bin/bash -c "$PGBIN/pg_ctl -D $D/pg/data stop -m fast >/dev/null"
}
trap stop EXIT
trap 'exit 1' INT TERM
NODE_A=$A NODE_B=$BB; export L NODE_A NODE_B; "$@"
