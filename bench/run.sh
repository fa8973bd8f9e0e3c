#!/usr/bin/env bash
# Runs the benchmarks: the microbenchmarks of the table passes, then the whole runs.
#
#   bench/run.sh [RUNS]        RUNS timed runs of each program (default 21)
#   bench/run.sh --help        says so
#
# The whole runs: a product directory of 31 applications with tables of about 15 KB,
# in which installing AA adds to every other table and removing it strips every other
# table again. QZTBLINS AA and QZTBLREM AA each run on fresh copies of it, side by
# side with the floor, a program that only reads the same files and writes back
# crash-safely the ones the tool changed; the median times and tool/floor are printed,
# once on disk (under $TMPDIR, /tmp by default) and once on a RAM file system (under
# $QZ_BENCH_RAM, /dev/shm by default; QZ_BENCH_RAM= skips it), where a file's sync costs
# nothing and the tools' own work shows.
#
# QZ_BENCH_PROFILE=1 also runs each program once under callgrind (instructions), strace -c
# (system calls) and /usr/bin/time -v (peak memory), where those are installed.
#
# Builds with the "bench" preset in build/bench, or in $QZ_BENCH_BUILD when that is set.
# QZ_BENCH_MICRO=0 skips the microbenchmarks; QZ_BENCH_ARGS passes options to them
# (for example --benchmark_filter=^BM_link_ --benchmark_repetitions=5).
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  echo "usage: bench/run.sh [RUNS]   (RUNS: timed runs of each whole run, 1 to 999999; default 21)"
  echo "       QZ_BENCH_MICRO=0 skips the microbenchmarks; QZ_BENCH_ARGS passes options to them"
  echo "       QZ_BENCH_RAM=DIR times the whole runs on a RAM file system there too (default /dev/shm;"
  echo "       empty skips it); QZ_BENCH_PROFILE=1 counts instructions, system calls and peak memory"
}
# The arguments are checked before anything is built.
if [ $# -gt 1 ]; then
  usage >&2
  exit 2
fi
case "${1:-}" in
  -h | --help)
    usage
    exit 0
    ;;
esac
runs="${1:-21}"
if ! [[ "$runs" =~ ^[1-9][0-9]{0,5}$ ]]; then
  echo "bench/run.sh: RUNS must be a number from 1 to 999999, not \"$runs\"" >&2
  usage >&2
  exit 2
fi
case "${QZ_BENCH_MICRO:-1}" in
  0 | 1) ;;
  *)
    echo "bench/run.sh: QZ_BENCH_MICRO must be 0 or 1, not \"$QZ_BENCH_MICRO\"" >&2
    exit 2
    ;;
esac
case "${QZ_BENCH_PROFILE:-0}" in
  0 | 1) ;;
  *)
    echo "bench/run.sh: QZ_BENCH_PROFILE must be 0 or 1, not \"$QZ_BENCH_PROFILE\"" >&2
    exit 2
    ;;
esac
ram="${QZ_BENCH_RAM-/dev/shm}"
if [ -n "$ram" ] && ! [ -d "$ram" ]; then
  echo "bench/run.sh: QZ_BENCH_RAM names no directory: \"$ram\"" >&2
  exit 2
fi

build="${QZ_BENCH_BUILD:-$src/build/bench}"
echo "bench/run.sh: building the bench preset (optimised, with the benchmarks) in $build" >&2
(cd "$src" && cmake --preset bench -B "$build" >/dev/null && cmake --build "$build" -j8 >/dev/null)
ins="$build/install/QZTBLINS"
rem="$build/remove/QZTBLREM"
floor="$build/bench/qz_floor"

if [ "${QZ_BENCH_MICRO:-1}" != 0 ]; then
  # Debian compiles its benchmark library without NDEBUG, so the library prints
  # "Library was built as DEBUG" whatever our build is; our code is built optimised.
  echo "Note: the warning \"Library was built as DEBUG\" below is about Debian's build of the"
  echo "benchmark library (its own asserts are on), not about the code timed here, which the"
  echo "bench preset builds optimised (-O3, NDEBUG); the timings of our passes are not affected."
  # shellcheck disable=SC2086
  "$build/bench/qz_passes_bench" ${QZ_BENCH_ARGS:-}
  echo
fi

work=""
cleanup() { if [ -n "$work" ]; then rm -rf "$work"; fi; }
trap cleanup EXIT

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

# The table files that the tools read: the table of tables and the application tables.
table_files() { printf '%s\n' "$work/$1"/QZSYS/QZTABTAB.LD4 "$work/$1"/QZSYS/QZ??TABL.LD4; }

# The table files that the run from $1 to $2 left as they were.
unchanged() {
  local f
  while IFS= read -r f; do
    cmp -s "$f" "$work/$2/QZSYS/${f##*/}" && echo "${f##*/}"
  done < <(table_files "$1")
}

now_us() { echo "$(($(date +%s%N) / 1000))"; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure NAME FROM TO PROGRAM ARGS: times PROGRAM ARGS on fresh copies of FROM against
# the floor over the files that the run from FROM to TO changed.
measure() {
  local name="$1" from="$2" to="$3"
  shift 3
  local keep tables written
  mapfile -t keep < <(unchanged "$from" "$to")
  mapfile -t tables < <(table_files "$from")
  written=$((${#tables[@]} - ${#keep[@]}))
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
  awk -v n="$name" -v t="$tm" -v f="$fm" -v r="$runs" -v w="$written" -v a="${#tables[@]}" 'BEGIN {
    printf "%-9s %8.1f ms   floor %8.1f ms   tool/floor %5.2f   (median of %d; %d of %d table files written)\n",
           n, t / 1000, f / 1000, t / f, r, w, a }'
}

# profile NAME FROM PROGRAM ARGS: one run each under callgrind, strace -c and time -v.
profile() {
  local name="$1" from="$2"
  shift 2
  local instructions="-" calls="-" peak="-"
  if command -v valgrind >/dev/null; then
    fresh "$from"
    instructions=$(QZ_DRIVE_Q="$work/run" valgrind --tool=callgrind \
      --callgrind-out-file=/dev/null "$@" /DQ 2>&1 >/dev/null |
      awk '/Collected/ { print $NF }')
  fi
  if command -v strace >/dev/null; then
    fresh "$from"
    QZ_DRIVE_Q="$work/run" strace -f -c -o "$work/strace.txt" "$@" /DQ >/dev/null || true
    calls=$(awk '$NF == "total" { print $(NF - 2) }' "$work/strace.txt")
  fi
  if [ -x /usr/bin/time ]; then
    fresh "$from"
    peak=$( { QZ_DRIVE_Q="$work/run" /usr/bin/time -v "$@" /DQ >/dev/null; } 2>&1 |
      awk '/Maximum resident/ { print $NF }')
  fi
  printf '%-9s instructions %s   system calls %s   peak memory %s KB\n' "$name" "$instructions" \
    "$calls" "$peak"
}

# whole_runs DIR WHERE: the whole runs in a work directory under DIR.
whole_runs() {
  work="$(mktemp -d "$1/qz-whole-run.XXXXXX")"
  "$build/bench/qz_make_product" "$work/before"
  # The directory after the install, from which the removal starts.
  cp -r "$work/before" "$work/installed"
  tool "$work/installed" "$ins" AA
  cp -r "$work/installed" "$work/removed"
  tool "$work/removed" "$rem" AA

  echo "Whole runs over 31 applications of about 15 KB each, $2:"
  measure QZTBLINS before installed "$ins" AA
  measure QZTBLREM installed removed "$rem" AA
  if [ "${QZ_BENCH_PROFILE:-0}" = 1 ]; then
    profile QZTBLINS before "$ins" AA
    profile QZTBLREM installed "$rem" AA
  fi
  rm -rf "$work"
  work=""
}

whole_runs "${TMPDIR:-/tmp}" "on disk (${TMPDIR:-/tmp})"
if [ -n "$ram" ]; then
  echo
  whole_runs "$ram" "on a RAM file system ($ram)"
fi
