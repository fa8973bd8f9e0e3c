#!/usr/bin/env bash
# Checks that two builds of the tools behave alike: the same standard output, standard
# error and exit status of every run, and the same files (names, modes, bytes) after
# the runs, the lock files (.qzlock) that runs leave aside, over random product
# directories. QZTBLTXT then prints each file of the
# product directory and writes the text back, and its texts and files must agree too;
# where both builds have QZTBLCHK, its findings and graph before and after the runs too.
#
#   bench/equivalence.sh [-n COUNT] [-s SEED] [-j JOBS] [-k] [-v] [OLD [NEW]]
#
# OLD and NEW are git revisions; OLD defaults to main, and without NEW the working tree
# (with its uncommitted changes) is the new side. COUNT products (default 3000) are
# made by bench/random_products.cpp of the working tree from SEED (default 1); each
# holds drives C and D, sometimes a working directory outside both, and one to four
# runs of QZTBLINS, QZTBLREM or QZTBLDEL, made in order on the same tree, first with the old programs, then on a fresh copy at the
# same path with the new ones. The runs have QZ_QUIET=1, so the notes that follow
# failure messages on standard error (which a build without them never prints) are
# left out and everything else is compared. JOBS products are checked at a time
# (default 8). The work directory is removed at the end unless -k is given or a
# product differed; each product that differed is listed with where its two results
# lie. One product can be made again with: random_products SEED N 1 DIR. -v prints the
# messages of the runs by kind (numbers and names left out), to see what the products
# exercise.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
count=3000
seed=1
jobs=8
keep=0
verbose=0
while getopts "n:s:j:kv" opt; do
  case "$opt" in
    n) count="$OPTARG" ;;
    s) seed="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    k) keep=1 ;;
    v) verbose=1 ;;
    *) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
old_rev="${1:-main}"
new_rev="${2:-}"

work="$(mktemp -d "${TMPDIR:-/tmp}/qz-equivalence.XXXXXX")"
finish() {
  if [ "$keep" = 0 ] && [ ! -s "$work/differ" ]; then rm -rf "$work"; fi
}
trap finish EXIT

# build NAME REV EXTRA [CMAKE-OPTIONS...]: builds the tools of REV ("" for the working
# tree), and the targets EXTRA, into $work/NAME; the tools are copied to $work/NAME/bin.
# QZTBLCHK is built where the revision has it.
build() {
  local name="$1" rev="$2" extra="$3" tree="$src"
  shift 3
  if [ -n "$rev" ]; then
    tree="$work/$name/src"
    mkdir -p "$tree"
    git -C "$src" archive "$rev" | tar -x -C "$tree"
  fi
  [ -f "$tree/check/CMakeLists.txt" ] && extra="$extra QZTBLCHK"
  cmake -S "$tree" -B "$work/$name/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" \
    >"$work/$name/configure.log"
  # shellcheck disable=SC2086
  cmake --build "$work/$name/build" -j "$jobs" --target QZTBLINS QZTBLREM QZTBLDEL QZTBLTXT \
    $extra >"$work/$name/build.log"
  mkdir -p "$work/$name/bin"
  cp "$work/$name/build/install/QZTBLINS" "$work/$name/build/remove/QZTBLREM" \
    "$work/$name/build/delete/QZTBLDEL" "$work/$name/build/text/QZTBLTXT" "$work/$name/bin/"
  if [ -f "$tree/check/CMakeLists.txt" ]; then cp "$work/$name/build/check/QZTBLCHK" "$work/$name/bin/"; fi
}

echo "old: ${old_rev}; new: ${new_rev:-the working tree}; $count products from seed $seed"
mkdir -p "$work/old" "$work/new" "$work/gen"
build old "$old_rev" ""
if [ -z "$new_rev" ]; then
  build new "" qz_random_products
  generator="$work/new/build/bench/qz_random_products"
else
  # The generator comes from the working tree whatever NEW is.
  build new "$new_rev" ""
  build gen "" qz_random_products
  generator="$work/gen/build/bench/qz_random_products"
fi

mkdir -p "$work/products" "$work/runs"
chunk=$(((count + jobs - 1) / jobs))
for ((first = 0; first < count; first += chunk)); do
  n=$((count - first < chunk ? count - first : chunk))
  "$generator" "$seed" "$first" "$n" "$work/products" &
done
wait

# product_check SIDE TREE LOG: QZTBLCHK's findings and graph of drive C, when both
# sides have QZTBLCHK; it changes nothing.
product_check() {
  [ "$checks" = 1 ] || return 0
  local side="$1" tree="$2" log="$3" how tag
  for how in "" /G; do
    tag="${how:+.graph}"
    set +e
    # shellcheck disable=SC2086
    (cd "$tree/c" &&
      exec env -i QZ_QUIET=1 QZ_DRIVE_C="$tree/c" "$work/$side/bin/QZTBLCHK" $how /DC) \
      >"$log.check$tag.out" 2>&1
    echo $? >"$log.check$tag.status"
    set -e
  done
}

# run_side N SIDE: makes the runs of product N with SIDE's programs in $work/runs/N/tree,
# then moves the tree and what the runs printed to $work/runs/N/SIDE.
run_side() {
  local n="$1" side="$2" product="$work/products/$1" at="$work/runs/$1"
  local tree="$at/tree" log="$at/$2.log" k words
  mkdir -p "$log" "$tree"
  cp -a "$product/c" "$product/d" "$tree/"
  if [ -d "$product/w" ]; then cp -a "$product/w" "$tree/"; fi
  product_check "$side" "$tree" "$log/before"
  for ((k = 1; ; k++)); do
    [ -f "$product/run.$k" ] || break
    mapfile -d '' -t words <"$product/run.$k"
    set +e
    (cd "$tree/${words[1]}" &&
      exec env -i QZ_QUIET=1 QZ_DRIVE_C="$tree/c" QZ_DRIVE_D="$tree/d" \
        "$work/$side/bin/${words[0]}" "${words[@]:2}") >"$log/$k.out" 2>"$log/$k.err"
    echo $? >"$log/$k.status"
    set -e
  done
  product_check "$side" "$tree" "$log/after"
  (cd "$tree" && find . -name .qzlock -prune -o -printf '%y %m %P\n' | LC_ALL=C sort) \
    >"$log/files"
  # QZTBLTXT prints every file that the runs left in the product directory of C, and
  # writes the text back to a file of its own.
  local file name
  for file in "$tree"/c/QZSYS/*; do
    [ -f "$file" ] || continue
    name="${file##*/}"
    set +e
    (cd "$tree/c/QZSYS" && exec "$work/$side/bin/QZTBLTXT" "$name") >"$log/$name.txt" \
      2>"$log/$name.txt.err"
    echo $? >"$log/$name.txt.status"
    (cd "$log" && exec "$work/$side/bin/QZTBLTXT" /A "$name.txt" "$name.back") \
      >"$log/$name.back.out" 2>&1
    echo $? >"$log/$name.back.status"
    set -e
  done
  # A run journal's record holds the pid of its run, which differs between the sides.
  find "$tree" -path '*/.qzjournal/JOURNAL' -exec sed -i '/^pid /d' {} +
  mv "$tree" "$at/$side"
}

# check N: both sides of product N; its number goes to $work/differ when they differ.
check() {
  local n="$1" at="$work/runs/$1"
  run_side "$n" old
  run_side "$n" new
  if diff -r --no-dereference --exclude=.qzlock "$at/old" "$at/new" >/dev/null 2>&1 &&
    diff -r "$at/old.log" "$at/new.log" >/dev/null 2>&1; then
    cat "$at"/new.log/[0-9]*.status | tr '\n' ' ' >"$work/runs/$n.status"
    grep -l -E "Added|Deleting|Replacing" "$at"/new.log/*.out 2>/dev/null | wc -l >"$work/runs/$n.edits"
    cat "$at"/new.log/*.out >"$work/runs/$n.messages"
    rm -rf "$at"
  else
    echo "$n" >>"$work/differ"
  fi
}
checks=0
if [ -x "$work/old/bin/QZTBLCHK" ] && [ -x "$work/new/bin/QZTBLCHK" ]; then checks=1; fi
export work checks
export -f product_check run_side check

seq 0 $((count - 1)) | xargs -P "$jobs" -n 25 bash -c 'for n; do check "$n"; done' _

runs=$(find "$work/products" -name 'run.*' | wc -l)
if [ -s "$work/differ" ]; then
  sort -n "$work/differ" | while read -r n; do
    echo "product $n differs: $work/runs/$n/old{,.log} against $work/runs/$n/new{,.log}"
  done
  echo "$(wc -l <"$work/differ") of $count products differ ($runs runs); kept in $work"
  exit 1
fi
if [ "$verbose" = 1 ]; then
  cat "$work"/runs/*.messages | sed -E 's/[0-9]+/N/g; s/QZ..TABL/QZxxTABL/g; s/Table: [^:]* (Block|Field|Number):/Table: T \1:/; s/(Installing|Application|Use QZTBLREM .*|) [^ ]+ (Table|not found|has table)/\1 xx \2/' |
    LC_ALL=C sort | uniq -c | sort -rn | head -60
fi
ok=$(cat "$work"/runs/*.status | tr ' ' '\n' | grep -c '^0$' || true)
edits=$(cat "$work"/runs/*.edits | awk '{ s += $1 } END { print s + 0 }')
echo "all $count products alike: $runs runs ($ok with status 0, $edits that added or took out entries)"
