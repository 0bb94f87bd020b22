#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UBSan) and runs
# each for SECONDS seconds (default 60), as many at a time as there are CPUs.
# Fails if any target finds a crash, undefined behaviour or a violated
# property; the input that did it is kept in <build dir>/run/<target>/.
#
#   scripts/fuzz.sh [SECONDS]
#
# The build goes to build/fuzz, or to $ZEVA_FUZZ_BUILD_DIR when that is set.
#
# Each target writes its own seed inputs (valid frames and the documented
# cases) into a scratch corpus; inputs committed under
# tests/fuzz/corpus/<target>/ (reproducers of faults once found) are copied
# in as well, so that the committed files never grow.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
case $seconds in
  '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac

bash scripts/setup.sh

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
have_fuzzer_runtime() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local dir
  dir=$(clang++ -print-resource-dir 2>/dev/null) || return 1
  compgen -G "$dir/lib/linux/libclang_rt.fuzzer-*.a" >/dev/null
}
if ! have_fuzzer_runtime; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends clang libclang-rt-dev \
    || $sudo apt-get install -y --no-install-recommends clang-14 libclang-rt-14-dev
  if ! command -v clang++ >/dev/null 2>&1 && command -v clang++-14 >/dev/null 2>&1; then
    export CC=clang-14 CXX=clang++-14
  fi
fi
export CC=${CC:-clang} CXX=${CXX:-clang++}
case $($CXX --version 2>/dev/null | head -n 1) in
  *clang*) ;;
  *) export CC=clang CXX=clang++ ;;
esac

dir=${ZEVA_FUZZ_BUILD_DIR:-build/fuzz}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$CXX" \
  -DZEVA_FUZZ=ON -DZEVA_BUILD_TESTS=OFF -DZEVA_BUILD_TOOLS=OFF
cmake --build "$dir" --target zeva_fuzzers -j "$(nproc)"

targets=(fuzz_k_answers fuzz_ccm2_answers fuzz_address_k fuzz_address_ccm2 fuzz_connect
         fuzz_byteimage_k fuzz_byteimage_ccm2 fuzz_label_k fuzz_label_ccm2)
runs=$dir/run
rm -rf "$runs"
mkdir -p "$runs"

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_target() {
  local target=$1 exe=$dir/tests/fuzz/$1 work=$runs/$1
  mkdir -p "$work/corpus"
  ZEVA_FUZZ_SEEDS=$work/corpus "$exe"
  if [ -d "tests/fuzz/corpus/$target" ]; then
    cp -- "tests/fuzz/corpus/$target"/* "$work/corpus/" 2>/dev/null || true
  fi
  local rc=0
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1 || rc=$?
  echo "$rc" >"$work/rc"
}

parallel=$(nproc)
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  echo "== fuzzing $target for ${seconds}s"
  run_target "$target" &
done
wait

failed=0
printf '%-22s %12s %10s %8s  %s\n' target executions exec/s corpus result
for target in "${targets[@]}"; do
  work=$runs/$target
  rc=$(cat "$work/rc" 2>/dev/null || echo "?")
  stat_of() { sed -n "s/^stat::$1: *//p" "$work/log" | tail -n 1; }
  result=ok
  if [ "$rc" != 0 ]; then
    result="FAILED (exit $rc)"
    failed=1
  fi
  printf '%-22s %12s %10s %8s  %s\n' "$target" "$(stat_of number_of_executed_units)" \
    "$(stat_of average_exec_per_sec)" "$(ls "$work/corpus" | wc -l)" "$result"
done
if [ "$failed" -ne 0 ]; then
  for target in "${targets[@]}"; do
    work=$runs/$target
    [ "$(cat "$work/rc" 2>/dev/null)" = 0 ] && continue
    for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [ -e "$artifact" ] && echo "== $target: reproduce with $dir/tests/fuzz/$target $artifact"
    done
    grep -E 'property violated|runtime error|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)' "$work/log" | head -n 5 || true
    tail -n 30 "$work/log"
  done
  exit 1
fi
