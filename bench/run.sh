#!/usr/bin/env bash
# Runs the benchmarks: the microbenchmarks of the table passes, then the whole runs.
#
#   bench/run.sh [RUNS]        RUNS timed runs of each program (default 11)
#
# The whole runs: a product directory of 31 applications with tables of about 15 KB,
# in which installing AA adds to every other table and removing it strips every other
# table again. QZTBLINS AA and QZTBLREM AA each run on fresh copies of it, side by
# side with the floor, a program that only reads the same files and writes back
# crash-safely the ones the tool changed; the median times and tool/floor are printed.
#
# Builds with the "bench" preset (build/bench), or in $QZ_BENCH_BUILD when that is set.
# QZ_BENCH_MICRO=0 skips the microbenchmarks; QZ_BENCH_FILTER picks some of them.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-11}"

if [ -n "${QZ_BENCH_BUILD:-}" ]; then
  build="$QZ_BENCH_BUILD"
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQZ_BENCHMARKS=ON \
    -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" -j8 >/dev/null
else
  build="$src/build/bench"
  (cd "$src" && cmake --preset bench >/dev/null && cmake --build --preset bench >/dev/null)
fi
ins="$build/install/QZTBLINS"
rem="$build/remove/QZTBLREM"
floor="$build/bench/qz_floor"

if [ "${QZ_BENCH_MICRO:-1}" != 0 ]; then
  "$build/bench/qz_passes_bench" --benchmark_filter="${QZ_BENCH_FILTER:-.}"
  echo
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/qz-whole-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT
"$build/bench/qz_make_product" "$work/before"

# Runs a tool on the product directory under $1 (as drive Q): QZTBL... ARGS.
tool() {
  local root="$1"
  shift
  QZ_DRIVE_Q="$root" "$@" /DQ >/dev/null
}

# A fresh copy of product directory $1 at $work/run, on disk before the clock starts.
fresh() {
  rm -rf "$work/run"
  cp -r "$work/$1" "$work/run"
  sync
}

# The table files that the run from $1 to $2 left as they were.
unchanged() {
  local f
  for f in "$work/$1"/QZSYS/*.LD4; do
    cmp -s "$f" "$work/$2/QZSYS/${f##*/}" && echo "${f##*/}"
  done
}

now_us() { echo "$(($(date +%s%N) / 1000))"; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure NAME FROM TO PROGRAM ARGS: times PROGRAM ARGS on fresh copies of FROM against
# the floor over the files that the run from FROM to TO changed.
measure() {
  local name="$1" from="$2" to="$3"
  shift 3
  local keep written total
  mapfile -t keep < <(unchanged "$from" "$to")
  total=$(ls "$work/$from"/QZSYS/QZ*TABL.LD4 "$work/$from"/QZSYS/QZTABTAB.LD4 | wc -l)
  written=$((total - ${#keep[@]}))
  : >"$work/tool.times"
  : >"$work/floor.times"
  local i t0 t1
  for ((i = 0; i < runs; i++)); do
    fresh "$from"
    t0=$(now_us)
    tool "$work/run" "$@" || true
    t1=$(now_us)
    echo $((t1 - t0)) >>"$work/tool.times"
    fresh "$from"
    t0=$(now_us)
    "$floor" "$work/run/QZSYS" "${keep[@]}"
    t1=$(now_us)
    echo $((t1 - t0)) >>"$work/floor.times"
  done
  local tm fm
  tm=$(median <"$work/tool.times")
  fm=$(median <"$work/floor.times")
  awk -v n="$name" -v t="$tm" -v f="$fm" -v r="$runs" -v w="$written" -v a="$total" 'BEGIN {
    printf "%-9s %8.1f ms   floor %8.1f ms   tool/floor %5.2f   (median of %d; %d of %d table files written)\n",
           n, t / 1000, f / 1000, t / f, r, w, a }'
}

# The directory after the install, from which the removal starts.
cp -r "$work/before" "$work/installed"
tool "$work/installed" "$ins" AA
cp -r "$work/installed" "$work/removed"
tool "$work/removed" "$rem" AA

echo "Whole runs over 31 applications of about 15 KB each:"
measure QZTBLINS before installed "$ins" AA
measure QZTBLREM installed removed "$rem" AA
