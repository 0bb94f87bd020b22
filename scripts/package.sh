#!/usr/bin/env bash
# Builds the Debian packages into build/packages and checks them:
#   zeva-driver-k_<version>_armhf.deb     from the ARM build (build/armhf)
#   zeva-driver-ccm2_<version>_amd64.deb  from a native build (build/pkg)
#   zeva-tools_<version>_amd64.deb        from the same native build
# Both builds install under /usr, where the host loader looks (/usr/lib/zeva).
# Folders: ZEVA_ARM_BUILD, ZEVA_PKG_BUILD and ZEVA_PACKAGE_OUT override
# build/armhf, build/pkg and build/packages.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${ZEVA_PACKAGE_OUT:-build/packages}")
arm=${ZEVA_ARM_BUILD:-build/armhf}
pkg=${ZEVA_PKG_BUILD:-build/pkg}
export ZEVA_ARM_BUILD=$arm ZEVA_PACKAGE_OUT=$out

# dpkg-shlibdeps (dpkg-dev) and file: CPack works out the run-time dependencies.
bash scripts/setup.sh dpkg-dev file

# The tool chain and the ARM build (the one whose tests run under emulation).
bash scripts/arm.sh --no-test

mkdir -p "$out"
rm -f "$out"/*.deb
cmake --build "$arm" --target packages

cmake -S . -B "$pkg" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DZEVA_PACKAGE_OUTPUT_DIR="$out" \
  -DZEVA_PACKAGE_DIR="$out"
cmake --build "$pkg" -j "$(nproc)" --target packages tst_packages

echo "== packages in $out"
ls -l "$out"
echo "== tests: packages"
ctest --test-dir "$pkg" -R '^tst_packages$' --output-on-failure
