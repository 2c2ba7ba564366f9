#!/usr/bin/env bash
# Runs the snippets of docs/deployment.md and docs/services.md that the other Deploy* tests do not, as the
# pages write them (paths under /etc moved into a temporary folder, ports freed), with the tools that
# read them:
#   deploy/check-docs.sh DOCS_DIR QORVEX_SERVICES
#  - the HAProxy block through `haproxy -c -f`, without a warning;
#  - the NATS `authorization` block and the `tls { … }` line through `nats-server -t`;
#  - the self-signed certificate command of services.md, the server started on it and checked by a TLS
#    client that trusts only that certificate and wants the page's host name;
#  - the daily key command, and a node started with that key;
#  - the single-node server lines of services.md's "Online play";
#  - the node.env and install lines of "A node as a systemd service" (not systemctl and journalctl, which
#    need a running systemd);
#  - the admin section: its configuration lines, its token commands, and each of its admin commands
#    against a node started from that configuration.
set -euo pipefail
docs=$1
bin=$(realpath "$2")
deployment=$docs/deployment.md
services=$docs/services.md
tmp=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
fail=0
problem() {
  echo "$*"
  fail=1
}

# The fenced block of FILE whose first line matches REGEX (the fence lines left out).
block() {
  awk -v re="$2" '
    /^ *```/ { if (on) exit; fence = 1; next }
    fence { fence = 0; if ($0 ~ re) on = 1 }
    on' "$1"
}

# Waits (at most 60 s) until FILE says PATTERN or the process PID ends.
await() {
  for _ in $(seq 600); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    kill -0 "$3" 2>/dev/null || break
    read -rt 0.1 <> <(:) || true
  done
  grep -q "$2" "$1" 2>/dev/null
}
port_of() { grep "$2" "$1" | head -1 | sed 's/.*://'; }

# --- HAProxy -------------------------------------------------------------------------------------------
block "$deployment" '^# haproxy.cfg' > "$tmp/haproxy.cfg"
[ -s "$tmp/haproxy.cfg" ] || problem "deployment.md has no '# haproxy.cfg' block"
if ! out=$(haproxy -c -f "$tmp/haproxy.cfg" 2>&1) || grep -q WARNING <<< "$out"; then
  problem "haproxy -c -f on the page's haproxy.cfg: $out"
fi

# --- NATS ----------------------------------------------------------------------------------------------
block "$deployment" '^ *authorization \{' > "$tmp/nats-auth.conf"
[ -s "$tmp/nats-auth.conf" ] || problem "deployment.md has no authorization block"
out=$(nats-server -c "$tmp/nats-auth.conf" -t 2>&1) || problem "nats-server -t on the authorization block: $out"

# --- The certificate of services.md, also the one the NATS tls line names ------------------------------
cert=$(block "$services" '^openssl req ' | awk '{ line = $0; more = sub(/\\$/, "", line); printf "%s ", line; if (!more) exit }')
[ -n "$cert" ] || problem "services.md has no openssl req block"
(cd "$tmp" && eval "$cert") > "$tmp/openssl.out" 2>&1 || problem "the page's openssl req failed: $(cat "$tmp/openssl.out")"
names=$(openssl x509 -in "$tmp/cert.pem" -noout -ext subjectAltName 2>&1 || true)
grep -q "DNS:game.example.org, IP Address:192.0.2.10" <<< "$names" || problem "the certificate names: $names"

mkdir -p "$tmp/nats"
cp "$tmp/cert.pem" "$tmp/nats/bus.pem"
cp "$tmp/key.pem" "$tmp/nats/bus.key"
grep -o 'tls { cert_file: "/etc/nats/bus.pem", key_file: "/etc/nats/bus.key" }' "$deployment" | head -1 |
  sed "s|/etc/nats/|$tmp/nats/|g" > "$tmp/nats-tls.conf"
[ -s "$tmp/nats-tls.conf" ] || problem "deployment.md has no NATS tls line"
out=$(nats-server -c "$tmp/nats-tls.conf" -t 2>&1) || problem "nats-server -t on the tls line: $out"

# The server line after it, on a free port: it speaks TLS with that certificate, for that host name.
serve=$(block "$services" '^openssl req ' | grep '^qorvex-services ' | head -1 | sed "s|^qorvex-services|$bin|")
[ -n "$serve" ] || problem "services.md's certificate block starts no server"
(cd "$tmp" && exec $serve --port 0 --data-dir "$tmp/tls-data" > "$tmp/tls.out" 2> "$tmp/tls.log") &
pid=$!
if await "$tmp/tls.out" "listening on" "$pid"; then
  port=$(port_of "$tmp/tls.out" "listening on")
  verdict=$(openssl s_client -connect "127.0.0.1:$port" -CAfile "$tmp/cert.pem" -verify_hostname game.example.org \
    -verify_return_error < /dev/null 2>&1 | grep "Verify return code" || true)
  grep -q "Verify return code: 0 (ok)" <<< "$verdict" || problem "TLS with the page's certificate: ${verdict:-no handshake}"
else
  problem "the server did not start on the page's certificate: $(cat "$tmp/tls.log")"
fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=

# --- The daily key -------------------------------------------------------------------------------------
daily=$(grep -o '`openssl rand -hex 32 > daily.key; chmod 600 daily.key`' "$deployment" | head -1 | tr -d '`')
[ -n "$daily" ] || problem "deployment.md has no daily key command"
(cd "$tmp" && eval "$daily") || problem "the daily key command failed"
(exec "$bin" --daily-key "$tmp/daily.key" --port 0 --data-dir "$tmp/daily-data" > "$tmp/daily.out" 2> "$tmp/daily.log") &
pid=$!
await "$tmp/daily.out" "listening on" "$pid" || problem "a node on the page's daily key did not start: $(cat "$tmp/daily.log")"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=

# --- The server lines of services.md's "Online play" (the node of several: DeploymentDocs; the game's
# --server: the scenario tests) -----------------------------------------------------------------------------
n=0
while IFS= read -r line; do
  case $line in "qorvex-services --store"* | "qorvex "*) continue ;; esac
  n=$((n + 1))
  run=$(sed -e "s|^qorvex-services|$bin|" -e "s|/srv/qorvex|$tmp/srv|" -e 's/--metrics-port 9100/--metrics-port 0/' \
    -e 's/--ws-port 49173/--ws-port 0/' -e 's/ *#.*//' <<< "$line")
  mkdir -p "$tmp/play$n"
  (cd "$tmp/play$n" && exec $run --port 0 > out 2> log) &
  pid=$!
  await "$tmp/play$n/out" "listening on" "$pid" || problem "'$line' did not start: $(cat "$tmp/play$n/log")"
  case $line in *--metrics-port*) grep -q "metrics on" "$tmp/play$n/out" || problem "'$line' serves no metrics" ;; esac
  case $line in *--ws-port*) await "$tmp/play$n/out" "WebSocket on" "$pid" || problem "'$line' serves no WebSocket" ;; esac
  case $line in *--data-dir*) [ -f "$tmp/srv/services.db" ] || problem "'$line' made no $tmp/srv/services.db" ;; esac
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
done < <(block "$services" '^qorvex-services --data-dir ')
[ "$n" = 3 ] || problem "services.md's Online play block has $n single-node server lines, this check knows 3"

# --- The node's password and NATS user files (systemctl and journalctl need a running systemd) ---------
mkdir -p "$tmp/unit/etc/qorvex"
printf 'db.internal:5432:qorvex:qorvex:PASSWORD\n' > "$tmp/unit/pgpass"
printf 'user=n1\npassword=a-long-random-password\n' > "$tmp/unit/bus.creds"
owner=qorvex
id qorvex > /dev/null 2>&1 || owner=$(id -un)
group=qorvex
getent group qorvex > /dev/null || group=$(id -gn)
files=$(block "$deployment" "^printf 'PGPASSFILE=" | grep -v '^systemctl\|^journalctl' |
  sed -e "s|/etc/qorvex|$tmp/unit/etc/qorvex|g" -e "s|-o qorvex -g qorvex|-o $owner -g $group|")
(cd "$tmp/unit" && eval "$files") || problem "the page's node.env and install lines failed"
[ "$(cat "$tmp/unit/etc/qorvex/node.env" 2> /dev/null)" = "PGPASSFILE=$tmp/unit/etc/qorvex/pgpass" ] || problem "node.env: $(cat "$tmp/unit/etc/qorvex/node.env")"
for f in pgpass bus.creds; do
  [ "$(stat -c %a "$tmp/unit/etc/qorvex/$f" 2> /dev/null)" = 600 ] || problem "$f was not installed with mode 0600"
done

# --- Admin commands ------------------------------------------------------------------------------------
etc=$tmp/etc/qorvex
mkdir -p "$etc"
{
  printf 'data-dir = %s/admin-data\nport = 0\n' "$tmp"
  block "$deployment" '^admin-port = '
} | sed -e "s|/etc/qorvex|$etc|g" -e 's/^admin-port = .*/admin-port = 0/' > "$etc/services.conf"
grep -q '^admin-token = ' "$etc/services.conf" || problem "deployment.md has no admin configuration block"
# The token commands as written; the group qorvex is the package's, which a test machine may not have.
group=qorvex
getent group qorvex > /dev/null || group=$(id -gn)
token=$(block "$deployment" '^openssl rand -hex 32 > /etc/qorvex/admin.token' | sed -e "s|/etc/qorvex|$etc|g" -e "s|root:qorvex|root:$group|")
(eval "$token") || problem "the admin token commands failed"
[ "$(stat -c %a "$etc/admin.token")" = 640 ] || problem "the admin token's mode is $(stat -c %a "$etc/admin.token")"
(exec "$bin" --config "$etc/services.conf" > "$tmp/admin.out" 2> "$tmp/admin.log") &
pid=$!
if await "$tmp/admin.out" "listening on" "$pid"; then
  admin=$(port_of "$tmp/admin.out" "admin on")
  # Each command line of the page, the port the node took added; what each should end with.
  expect=(0 0 0 1 0 0)  # revoke: the page's account is not one of this node's
  n=0
  while IFS= read -r line; do
    line=$(sed -e "s|/etc/qorvex|$etc|g" -e "s|^qorvex-services admin |$bin admin --admin-port $admin |" <<< "$line")
    set +e
    out=$(eval "$line" 2>&1)
    rc=$?
    set -e
    [ "$rc" = "${expect[$n]:-0}" ] || problem "admin command $((n + 1)) ended $rc: $out"
    n=$((n + 1))
  done < <(block "$deployment" '^qorvex-services admin ')
  [ "$n" = "${#expect[@]}" ] || problem "the page has $n admin commands, this check knows ${#expect[@]}"
  # The last one drained the node, which exits once empty.
  wait "$pid" || problem "the drained node exited $?"
else
  problem "a node from the admin configuration did not start: $(cat "$tmp/admin.log")"
  kill "$pid" 2>/dev/null || true
fi
pid=

[ "$fail" -eq 0 ] && echo "doc snippets OK"
exit "$fail"
