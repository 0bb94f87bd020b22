#!/usr/bin/env bash
# The benchmarks: a release build in build/bench, then zeva-bench, which prints
# the floor model and the tables (latency against the floor, CPU per read,
# reads per second over 1, 4 and 16 threads, memory over a soak).
#
#   scripts/bench.sh            the full run (soak of 100000 reads per plug-in, about 30 min)
#   scripts/bench.sh --quick    fewer reads and a soak of 2000 (about 2 min)
#
# ZEVA_BENCH_SOAK=N sets the soak length; ZEVA_BENCH_BUILD_DIR the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=()
for arg in "$@"; do
  case $arg in
    --quick) quick=(--quick) ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench.sh: unknown argument '$arg' (try --help)" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh
dir=${ZEVA_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEVA_BUILD_BENCH=ON -DZEVA_BUILD_TOOLS=ON \
  -DZEVA_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target zeva-bench zeva-bench-probe

soak=${ZEVA_BENCH_SOAK:-}
if [ -z "$soak" ]; then
  soak=100000
  [ ${#quick[@]} -gt 0 ] && soak=2000
fi
"$dir/bench/zeva-bench" all "${quick[@]}" --soak "$soak"
echo
echo "Where the time of one exchange goes (K enquiry, link primitives timed one by one):"
echo
"$dir/bench/zeva-bench-probe" --link tcp --rounds 200 2>/dev/null
echo
"$dir/bench/zeva-bench-probe" --link pty --rounds 50 --words 8 2>/dev/null
