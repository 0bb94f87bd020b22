#!/usr/bin/env bash
# Builds the K plug-in and its tests for 32-bit ARM Linux (armhf) in
# build/armhf and runs the tests under user-mode emulation (qemu-arm).
# Installs the cross tool chain and Debian's armhf Qt 5 packages first
# (multiarch); safe to run again: it installs only what is missing.
#
#   scripts/arm.sh            install, configure, build, test
#   scripts/arm.sh --no-test  install, configure, build (used by package.sh)
#
# Build folder: ZEVA_ARM_BUILD (default build/armhf); packages go to
# ZEVA_PACKAGE_OUT (default build/packages).
# When a native build of the same tests exists (ZEVA_NATIVE_BUILD, by default
# build/release from scripts/test.sh), the results of every test function and
# data row are compared with it as well: they must be the same.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
run_tests=1
[ "${1:-}" = --no-test ] && run_tests=0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  $sudo dpkg --add-architecture armhf
fi
bash scripts/setup.sh g++-arm-linux-gnueabihf qemu-user qtbase5-dev:armhf libqt5serialport5-dev:armhf

dir=${ZEVA_ARM_BUILD:-build/armhf}
cmake -S . -B "$dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-armhf.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DZEVA_PACKAGE_OUTPUT_DIR="$(realpath -m "${ZEVA_PACKAGE_OUT:-build/packages}")"
cmake --build "$dir" -j "$(nproc)"
[ "$run_tests" = 1 ] || exit 0

echo "== tests: armhf build under qemu-arm"
status=0
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" || status=$?

native=${ZEVA_NATIVE_BUILD:-build/release}
if [ ! -f "$native/CTestTestfile.cmake" ]; then
  echo "== no native build in $native: ARM results not compared"
  exit $status
fi
echo "== ARM results against the native build in $native"
# Every test function and data row with its outcome; timings and the
# configuration line differ between the two by nature.
results() { grep -E '^(PASS|FAIL!|XFAIL|XPASS|SKIP|BPASS|BFAIL|BXPASS|BXFAIL) +:' "$1" | sort || true; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
names=()
# Both runs of every program, at most one process per CPU at a time.
limit=$(nproc)
spawn() {
  while [ "$(jobs -rp | wc -l)" -ge "$limit" ]; do wait -n || true; done
  "$@" &
}
run_in() { cd "$1" && shift && QT_QPA_PLATFORM=offscreen timeout 300 "$@" >/dev/null 2>&1; }
while read -r exe; do
  rel=${exe#"$dir"/}
  [ -x "$native/$rel" ] || continue
  name=$(basename "$exe")
  names+=("$name")
  spawn run_in "$(dirname "$exe")" qemu-arm -L / "./$name" -o "$tmp/$name.arm,txt"
  spawn run_in "$(dirname "$native/$rel")" "./$name" -o "$tmp/$name.native,txt"
done < <(find "$dir/tests" -type f -name 'tst_*' -perm -u+x | sort)
wait || true
for name in "${names[@]}"; do
  if ! diff <(results "$tmp/$name.native") <(results "$tmp/$name.arm") >"$tmp/$name.diff"; then
    echo "$name: results differ (< native, > armhf):"
    cat "$tmp/$name.diff"
    status=1
  fi
done
echo "== ${#names[@]} test programs compared"
exit $status
