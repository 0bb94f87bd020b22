#!/usr/bin/env bash
# Static analysis: clang-tidy (the checks of .clang-tidy) over every source
# file of the project that the build compiles, then cppcheck over the
# sources. Fails on any finding of either. Installs clang, clang-tidy and
# cppcheck first when they are missing.
#
#   scripts/analyse.sh
#
# Build folder: ZEVA_ANALYSE_BUILD (default build/analyse). Only the moc steps
# are built there: clang-tidy needs the compile commands and moc's output.
# Findings that are meant stay in the code with their reason:
# NOLINT(check) for clang-tidy, cppcheck-suppress for cppcheck, and the
# suppressions of scripts/cppcheck-suppressions.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=${ZEVA_ANALYSE_BUILD:-build/analyse}
jobs=$(nproc)
started=$SECONDS

# Debian 12: clang-tidy is clang-tidy-14, which brings run-clang-tidy-14. The
# build is configured with clang so that the fuzz targets (clang only) are
# analysed too.
bash scripts/setup.sh clang clang-tidy cppcheck
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
run_tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DZEVA_FUZZ=ON >/dev/null
# moc's output, which the sources include, exists only after the autogen steps.
mapfile -t autogen < <(ninja -C "$dir" -t targets all | sed -n 's/^\([^/:]*_autogen\): .*/\1/p' | sort -u)
cmake --build "$dir" -j "$jobs" --target "${autogen[@]}" >/dev/null

# The project's own sources in the compile commands: not moc's, not anything
# in a build folder. A file that several targets compile is analysed once per
# char signedness and per set of ZEVA_* macros, the settings that change what
# the code means; the other copies differ only in include folders.
mkdir -p "$dir/tidy"
mapfile -t files < <(python3 - "$dir/compile_commands.json" "$root" "$dir/tidy/compile_commands.json" <<'EOF'
import json, os, re, shlex, sys
database, root, out = sys.argv[1], os.path.realpath(sys.argv[2]), sys.argv[3]
kept, keys, files = [], set(), []
for entry in json.load(open(database)):
    path = os.path.realpath(os.path.join(entry['directory'], entry['file']))
    rel = os.path.relpath(path, root)
    if rel.startswith('..') or rel.split(os.sep)[0].startswith('build') or '_autogen' in rel:
        continue
    args = entry['arguments'] if 'arguments' in entry else shlex.split(entry['command'])
    key = (path, '-funsigned-char' in args,
           tuple(sorted(a for a in args if a.startswith('-DZEVA_'))))
    if key in keys:
        continue
    keys.add(key)
    kept.append(entry)
    if path not in files:
        files.append(path)
json.dump(kept, open(out, 'w'), indent=1)
for path in files:
    print('^' + re.escape(path) + '$')
EOF
)
[ ${#files[@]} -gt 0 ] || { echo "no project sources in $dir/compile_commands.json" >&2; exit 1; }
commands=$(grep -c '"file"' "$dir/tidy/compile_commands.json")
echo "== clang-tidy: ${#files[@]} files, $commands compile commands ($((SECONDS - started)) s)"
tidy_ok=1
"$run_tidy" -clang-tidy-binary "$tidy" -p "$dir/tidy" -j "$jobs" -quiet "${files[@]}" \
  > "$dir/clang-tidy.log" 2>&1 || tidy_ok=0
# Keep the findings and what led to them; drop the colours, the command lines
# and the counts of warnings in Qt's and the system's headers that the header
# filter hides.
sed -i 's/\x1b\[[0-9;]*m//g' "$dir/clang-tidy.log"
grep -v -F -e "$tidy --use-color" "$dir/clang-tidy.log" \
  | grep -v -E '^[0-9]+ warnings( and [0-9]+ errors)? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter=' \
  || true
if grep -q -E '(warning|error): ' "$dir/clang-tidy.log"; then
  tidy_ok=0
fi

echo "== cppcheck ($((SECONDS - started)) s)"
sources=(common k ccm2 host tools tests bench)
existing=()
for d in "${sources[@]}"; do [ -d "$d" ] && existing+=("$d"); done
includes=()
while IFS= read -r d; do includes+=(-I "$d"); done \
  < <(find "${existing[@]}" -name '*.h' -printf '%h\n' | sort -u)
cppcheck_ok=1
cppcheck --enable=warning,performance,portability --inline-suppr --error-exitcode=1 \
  --library=qt --std=c++17 --language=c++ -j "$jobs" --quiet \
  --suppressions-list=scripts/cppcheck-suppressions.txt \
  "${includes[@]}" "${existing[@]}" || cppcheck_ok=0

echo "== static analysis done ($((SECONDS - started)) s)"
if [ $tidy_ok = 0 ]; then echo "clang-tidy: findings above (log: $dir/clang-tidy.log)" >&2; fi
if [ $cppcheck_ok = 0 ]; then echo "cppcheck: findings above" >&2; fi
[ $tidy_ok = 1 ] && [ $cppcheck_ok = 1 ]
