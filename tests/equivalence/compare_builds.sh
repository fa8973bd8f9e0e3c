#!/usr/bin/env bash
# Runs two builds of the programs over the same generated product directories and
# compares what they print, their exit statuses, and every file they leave (bytes,
# names and permission bits), leaving aside the lock files (.qzlock) runs leave and the
# pid that a run journal's record holds:
#
#   tests/equivalence/compare_builds.sh OLD_BUILD NEW_BUILD [COUNT] [SEED]
#
# A build is a CMake build directory holding install/QZTBLINS, remove/QZTBLREM,
# delete/QZTBLDEL and text/QZTBLTXT. The products come from make_products of the new
# build (COUNT of them, default 3000, from SEED, default 1). The runs have QZ_QUIET=1, so
# the notes that follow failure messages on standard error (which a build without them
# never prints) are left out and everything else is compared. Prints each product that
# differs and a count; exit status 1 when any differs. With QZ_COMPARE_KEEP=1 the work
# directory stays, for a look at what the runs did.
set -euo pipefail
old="$(cd "$1" && pwd)"
new="$(cd "$2" && pwd)"
count="${3:-3000}"
seed="${4:-1}"
work="$(mktemp -d "${TMPDIR:-/tmp}/qz-compare.XXXXXX")"
if [ "${QZ_COMPARE_KEEP:-0}" = 1 ]; then
  echo "work directory: $work"
else
  trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fi
"$new/tests/equivalence/make_products" "$seed" "$count" "$work/products"

# run_product BUILD SIDE NAME: copies the product, makes its runs, and writes what
# they printed and the files they left to $work/SIDE/NAME.out.
run_product() {
  local build="$1" side="$2" name="$3"
  local root="$work/$side/$name"
  mkdir -p "$work/$side"
  cp -a "$work/products/$name/root" "$root"
  {
    while IFS=$'\t' read -r -a run; do
      local dir="${run[0]}" program="${run[1]}"
      local path
      case "$program" in
        QZTBLINS) path="$build/install/QZTBLINS" ;;
        QZTBLREM) path="$build/remove/QZTBLREM" ;;
        QZTBLDEL) path="$build/delete/QZTBLDEL" ;;
        QZTBLTXT) path="$build/text/QZTBLTXT" ;;
      esac
      echo "== ${run[*]}"
      local status=0
      (cd "$root/$dir" && env -i PATH=/usr/bin:/bin QZ_QUIET=1 QZ_DRIVE_C="$root" "$path" "${run[@]:2}" 2>&1) ||
        status=$?
      echo "status $status"
    done <"$work/products/$name/runs"
    echo "== files"
    (cd "$root" && find . -name .qzlock -prune -o -printf '%p %y %m\n' | LC_ALL=C sort)
    (cd "$root" && find . -name .qzlock -prune -o -type f ! -path '*/.qzjournal/JOURNAL' \
      -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
    (cd "$root" && find . -path '*/.qzjournal/JOURNAL' -print | LC_ALL=C sort |
      while read -r f; do echo "$(sed '/^pid /d' "$f" | sha256sum | cut -c1-64)  $f"; done)
  } >"$work/$side/$name.out"
}
export -f run_product
export work

compare_product() {
  local name="$1"
  run_product "$old" old "$name"
  run_product "$new" new "$name"
  if ! cmp -s "$work/old/$name.out" "$work/new/$name.out"; then
    echo "differs: $name"
    diff "$work/old/$name.out" "$work/new/$name.out" | head -20
  fi
}
export -f compare_product
export old new

ls "$work/products" | xargs -P 8 -I{} bash -c 'compare_product {}' >"$work/report"
cat "$work/report"
runs=$(cat "$work"/products/*/runs | wc -l)
differing=$(grep -c '^differs:' "$work/report" || true)
echo "$count product directories, $runs runs on each build: $differing differ"
[ "$differing" -eq 0 ]
