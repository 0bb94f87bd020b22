#!/usr/bin/env bash
# The main job, on a fresh Debian machine: install what is missing, build,
# start the PLC simulator for each protocol, read a few addresses of several
# data types through each plug-in with the poller, and stop the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

dir=build/release
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)" --target LibZEVA_K LibZEVA_CCM2 zeva-sim zeva-poll

sim=$dir/tools/zeva-sim/zeva-sim
poll=$dir/tools/zeva-poll/zeva-poll
log=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$log"
}
trap cleanup EXIT

# Starts a simulator on an ephemeral loopback port; sets $port. It runs in
# this shell (not in a command substitution) so that the trap can stop it.
start_sim() {
  local protocol=$1 out=$log/$1.out
  "$sim" --protocol "$protocol" --tcp 127.0.0.1:0 --station 1 \
    --memory tools/zeva-sim/examples/demo-plant.txt >"$out" 2>"$log/$1.err" &
  pids+=($!)
  for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on [0-9.]*:\([0-9]*\).*/\1/p' "$out" 2>/dev/null | head -n1)
    [ -n "$port" ] && return
    sleep 0.05
  done
  echo "the $protocol simulator did not start:" >&2
  cat "$log/$1.err" >&2
  exit 1
}

status=0
for protocol in k ccm2; do
  start_sim "$protocol"
  echo
  echo "== $protocol plug-in, simulated PLC at 127.0.0.1:$port, station 1"
  for read in "int16 4 R2000" "uint16 2 C10" "int32 2 R2010" "bool 12 M100" "float 1 R2020" "double 1 R2030"; do
    set -- $read
    "$poll" --plugin "$protocol" --connect "127.0.0.1:$port" --station 1 --type "$1" --count "$2" "$3" || status=1
  done
done
exit $status
