#!/usr/bin/env bash
# Two qorvex-services nodes (cores 0,1 and 2,3) on one PostgreSQL (cores 4-6, fsync on) and one NATS (core 7),
# the load on cores 8-14 (CORES_A, CORES_B, CORES_PG, CORES_NATS and CORES_LOAD change them: on a machine
# where other work is pinned to some cores, keep the nodes off those); runs the command given with $L set
# to the load tool, e.g.
#   tools/load/cluster-bench.sh bash -c '$L relay --rooms 1000 --rate 1 --port $PORT_A --second-port $PORT_B'
# ($NODE_A and $NODE_B are the nodes' pids, $PORT_A and $PORT_B their ports, $METRICS_A and $METRICS_B their
# metrics ports, $DIR the folder of the run.) BASE (default 47610) moves every port: the nodes BASE and
# BASE+1, their metrics BASE+2 and BASE+3, PostgreSQL BASE+10, NATS BASE+20.
# Needs root (PostgreSQL runs as the postgres user). BUILD (default build) is the optimized tree (SERVER_BIN another
# qorvex-services, to compare with); NICE (e.g. -10)
# a niceness for everything it starts, on a machine busy with other work; NODE_ARGS more options for both nodes.
set -u
B="$(cd "$(dirname "$0")/../.." && pwd)/${BUILD:-build}"
N="nice -n ${NICE:-0}"
# ARGS_B: more options for node b (say --drain-seconds 5).
# NODES=3 adds a third node, c (cores 4,5, CORES_C; port BASE+4, metrics BASE+5; $NODE_C, $PORT_C,
# $METRICS_C), and moves PostgreSQL to cores 6-8, NATS to 9 and the load to 10-14 unless told otherwise.
NODES=${NODES:-2}
if [ "$NODES" = 3 ]; then
  CA=${CORES_A:-0,1} CB=${CORES_B:-2,3} CC=${CORES_C:-4,5} CPG=${CORES_PG:-6-8} CN=${CORES_NATS:-9} CL=${CORES_LOAD:-10-14}
else
  CA=${CORES_A:-0,1} CB=${CORES_B:-2,3} CC= CPG=${CORES_PG:-4-6} CN=${CORES_NATS:-7} CL=${CORES_LOAD:-8-14}
fi
PGBIN=$(ls -d /usr/lib/postgresql/*/bin | tail -1)
BASE=${BASE:-47610}; PORT_A=$BASE PORT_B=$((BASE + 1)) METRICS_A=$((BASE + 2)) METRICS_B=$((BASE + 3)) PG=$((BASE + 10)) NP=$((BASE + 20))
PORT_C=$((BASE + 4)) METRICS_C=$((BASE + 5))
D=/tmp/qv-bench-$BASE; rm -rf $D; mkdir -p $D/pg $D/a $D/b $D/c; chown postgres $D/pg
su postgres -s /bin/bash -c "$PGBIN/initdb -D $D/pg/data -U qorvex --auth=trust -E UTF8 >/dev/null"
$N su postgres -s /bin/bash -c "taskset -c $CPG $PGBIN/postgres -D $D/pg/data -p $PG -k $D/pg -c listen_addresses=127.0.0.1 -c max_connections=200 > $D/pg/log 2>&1 &"
taskset -c $CN $N nats-server -a 127.0.0.1 -p $NP > $D/nats.log 2>&1 & NATS=$!
for i in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$NP) 2>/dev/null && break; sleep 0.2; done; sleep 2
psql -h 127.0.0.1 -p $PG -U qorvex -d postgres -c "CREATE DATABASE qorvex" >/dev/null
S="--store postgresql://qorvex@127.0.0.1:$PG/qorvex --bus nats://127.0.0.1:$NP --no-rate-limits --max-per-address 0 --quiet ${NODE_ARGS:-}"
taskset -c $CA $N ${SERVER_BIN:-$B/qorvex-services} --port $PORT_A --metrics-port $METRICS_A --data-dir $D/a --node-id a $S > $D/a.log 2>&1 & A=$!
sleep 2
taskset -c $CB $N ${SERVER_BIN:-$B/qorvex-services} --port $PORT_B --metrics-port $METRICS_B --data-dir $D/b --node-id b $S ${ARGS_B:-} > $D/b.log 2>&1 & BB=$!
sleep 2
C=
if [ "$NODES" = 3 ]; then
  taskset -c $CC $N ${SERVER_BIN:-$B/qorvex-services} --port $PORT_C --metrics-port $METRICS_C --data-dir $D/c --node-id c $S > $D/c.log 2>&1 & C=$!
  sleep 2
fi
L="taskset -c $CL $N $B/qorvex-load"; ss -ltn | grep -q ":$PORT_A " && ss -ltn | grep -q ":$PORT_B " && { [ -z "$C" ] || ss -ltn | grep -q ":$PORT_C "; } || { echo "nodes did not start"; cat $D/a.log $D/b.log; kill $A $BB $C $NATS; su postgres -s /bin/bash -c "$PGBIN/pg_ctl -D $D/pg/data stop -m fast >/dev/null"; exit 1; }
stop() {
  kill $A $BB $C $NATS 2>/dev/null; wait $A $BB $C $NATS 2>/dev/null
  su postgres -s /bin/bash -c "$PGBIN/pg_ctl -D $D/pg/data stop -m fast >/dev/null"
}
trap stop EXIT
trap 'exit 1' INT TERM
NODE_A=$A NODE_B=$BB NODE_C=$C DIR=$D PINNING="node a cores $CA, node b cores $CB${C:+, node c cores $CC}, PostgreSQL $CPG, NATS $CN, load $CL" LOAD_BIN=$B/qorvex-load
export L NODE_A NODE_B NODE_C PORT_A PORT_B PORT_C METRICS_A METRICS_B METRICS_C DIR PINNING LOAD_BIN; "$@"
