# Shared by load-ab.sh and mass-close.sh (sourced): the niceness of a run and one server started on a
# fresh data folder. Uses server_cores, port, work and NICE; sets nice and server.

nice=(nice -n "${NICE:-0}")
# With the kernel's autogroups on, a niceness only weighs threads of one session against each other: a
# script run under setsid gives NICE to its session's autogroup too, which weighs it against the rest.
if [ -n "${NICE:-}" ] && [ -w /proc/self/autogroup ] && [ "$(ps -o sid= $$ | tr -d ' ')" = "$$" ]; then
  echo "$NICE" > /proc/self/autogroup
fi

# start_server BIN THREADS: pinned, on a fresh folder; returns once it answers on its port.
start_server() {
  rm -rf "$work/data" "$work/accounts"
  taskset -c "$server_cores" "${nice[@]}" "$1" --port "$port" --data-dir "$work/data" --quiet --no-rate-limits \
    --max-per-address 0 --threads "$2" > /dev/null &
  server=$!
  for _ in $(seq 100); do (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null && break; sleep 0.1; done
}

# each_run ROUNDS RUN: calls RUN NAME BIN ROUND for A and then B (a_bin, b_bin), ROUNDS times.
each_run() {
  local r name bin
  for ((r = 1; r <= $1; ++r)); do
    for name in A B; do
      bin="$a_bin"
      [ "$name" = B ] && bin="$b_bin"
      "$2" "$name" "$bin" "$r"
    done
  done
}
