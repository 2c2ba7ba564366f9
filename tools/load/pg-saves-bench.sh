#!/usr/bin/env bash
# Save acknowledgement latency of one qorvex-services node on PostgreSQL, for one or more server builds in
# one run (e.g. an older build beside the current one):
#
#   tools/load/pg-saves-bench.sh SERVER_BIN [SERVER_BIN...]
#
# The node runs on cores 0,1 (NODE_CORES), PostgreSQL 15 with fsync and synchronous_commit on (its defaults)
# on cores 4-6 (PG_CORES), the load on cores 8-14 (LOAD_CORES). Each server gets a fresh database and the
# same loads: SAVERS (default 100) clients committing 2 KB saves as fast as answered, then paced at each
# of RATES (saves per second per client, default "10 1"; empty: none). LOAD (default build/qorvex-load) is the load tool;
# NICE (e.g. -10 on a machine busy with other work) a niceness for all three; PORT and PGPORT the ports. Needs root: PostgreSQL runs as
# the postgres user.
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
LOAD="${LOAD:-$root/build/qorvex-load}"
NODE_CORES="${NODE_CORES:-0,1}" PG_CORES="${PG_CORES:-4-6}" LOAD_CORES="${LOAD_CORES:-8-14}"
PORT="${PORT:-47951}" PGPORT="${PGPORT:-47952}"
N="nice -n ${NICE:-0}"
SAVERS="${SAVERS:-100}" RATES="${RATES-10 1}" DURATION="${DURATION:-10}"
PGBIN=$(ls -d /usr/lib/postgresql/*/bin | tail -1)
D=/tmp/qv-pgsaves; rm -rf $D; mkdir -p $D/pg; chown postgres $D/pg
su postgres -s /bin/bash -c "$PGBIN/initdb -D $D/pg/data -U qorvex --auth=trust -E UTF8 >/dev/null"
su postgres -s /bin/bash -c "$N taskset -c $PG_CORES $PGBIN/postgres -D $D/pg/data -p $PGPORT -k $D/pg -c listen_addresses=127.0.0.1 -c max_connections=200 > $D/pg/log 2>&1 &"
for i in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$PGPORT) 2>/dev/null && break; sleep 0.2; done; sleep 1
pg() { psql -h 127.0.0.1 -p $PGPORT -U qorvex -d postgres -Atc "$1"; }
echo "machine: $(nproc) cores ($(lscpu | sed -n 's/^Model name: *//p')), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "PostgreSQL $(pg 'SHOW server_version') on cores $PG_CORES: fsync=$(pg 'SHOW fsync') synchronous_commit=$(pg 'SHOW synchronous_commit') wal_sync_method=$(pg 'SHOW wal_sync_method'); node on cores $NODE_CORES; load on cores $LOAD_CORES; niceness ${NICE:-0}"
n=0
for bin in "$@"; do
  n=$((n + 1))
  pg "CREATE DATABASE qorvex$n" >/dev/null
  mkdir -p $D/node$n
  $N taskset -c "$NODE_CORES" "$bin" --port $PORT --data-dir $D/node$n --store "postgresql://qorvex@127.0.0.1:$PGPORT/qorvex$n" \
    --no-rate-limits --max-per-address 0 --quiet > $D/node$n.log 2>&1 &
  node=$!
  for i in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$PORT) 2>/dev/null && break; sleep 0.2; done
  echo "=== $bin (pid $node)"
  run() {
    $N taskset -c "$LOAD_CORES" "$LOAD" saves --port $PORT --server-pid $node --savers "$SAVERS" --rooms 1 --rate 1 \
      --duration "$DURATION" --threads 4 --accounts-file $D/accounts$n "$@" | grep -E "^  saves|refused|^saves" || echo "(qorvex-load failed)"
  }
  run
  for r in $RATES; do run --save-rate "$r"; done
  kill $node; wait $node 2>/dev/null
done
# The database's own floor on the same server: pgbench with as many clients, each committing a save-like
# transaction on a row of its own (the row locked, 2 KB written, one commit), as fast as answered and at
# the same paces. FLOOR=0 leaves it out.
if [ "${FLOOR:-1}" != 0 ] && command -v pgbench > /dev/null; then
  pg "CREATE DATABASE floor" > /dev/null
  psql -h 127.0.0.1 -p $PGPORT -U qorvex -d floor -qc "CREATE TABLE g(id INT PRIMARY KEY, version BIGINT, data BYTEA);
    INSERT INTO g SELECT i, 0, ''::bytea FROM generate_series(1, $SAVERS) i" > /dev/null
  cat > $D/save.sql <<'SQL'
BEGIN;
SELECT version FROM g WHERE id = :client_id + 1 FOR NO KEY UPDATE;
UPDATE g SET version = version + 1, data = decode(repeat('ab', 2048), 'hex') WHERE id = :client_id + 1;
COMMIT;
SQL
  echo "=== floor: pgbench, $SAVERS clients, one save-like transaction each at a time"
  floor() {
    local what="$1"; shift
    rm -f $D/pgb.*
    $N taskset -c "$LOAD_CORES" pgbench -h 127.0.0.1 -p $PGPORT -U qorvex -n -M prepared -f $D/save.sql -c "$SAVERS" -j 4 \
      -T "$DURATION" -l --log-prefix=$D/pgb "$@" floor > /dev/null 2>&1
    cat $D/pgb.* | awk '{print $3}' | sort -n | awk -v what="$what" -v d="$DURATION" \
      '{a[NR] = $1} END {if (NR) printf "  %-22s saves per s %d  p50 %.2f ms  p99 %.2f ms  p999 %.2f ms\n", what, NR / d, a[int(NR * 0.5)] / 1000, a[int(NR * 0.99)] / 1000, a[int(NR * 0.999)] / 1000}'
  }
  floor "as fast as answered"
  for r in $RATES; do floor "at $r/s each" -R $((SAVERS * r)); done
fi
su postgres -s /bin/bash -c "$PGBIN/pg_ctl -D $D/pg/data stop -m fast >/dev/null"
