#!/usr/bin/env bash
# Builds the tools and runs them on a scratch copy of the bundled sample product
# directory (sample/QZSYS), so the repository itself stays as it is. The sample's
# tables are described in tests/install/sample_product.h; the build's make_sample
# program writes them.
#
#   ./sample.sh                      builds the five programs it runs alone (the
#                                    "sample" build preset, in build/programs: no
#                                    tests) and runs them
#   QZ_SAMPLE_BIN=DIR ./sample.sh    runs the programs in DIR instead (an installed
#                                    bin/ folder, for instance); nothing is built
#
# The job's output goes to standard output; what the script does before it (the build,
# with its progress), to standard error. ./check.sh builds and runs the tests.
set -euo pipefail
cd "$(dirname "$0")"
if [ -n "${QZ_SAMPLE_BIN:-}" ]; then
  bin=$(cd "$QZ_SAMPLE_BIN" && pwd)
  ins=$bin/QZTBLINS rem=$bin/QZTBLREM und=$bin/QZTBLUND txt=$bin/QZTBLTXT prv=$bin/QZTBLPRV
else
  bash .ci/deps
  echo "sample.sh: configuring the programs preset in build/programs (the programs, no tests)" >&2
  cmake --preset programs >/dev/null
  echo "sample.sh: building the five programs it runs (cmake --build --preset sample)" >&2
  start=$SECONDS
  cmake --build --preset sample >&2
  echo "sample.sh: built in $((SECONDS - start)) s; running the sample job on a scratch copy of sample/QZSYS" >&2
  bin=$PWD/build/programs
  ins=$bin/install/QZTBLINS rem=$bin/remove/QZTBLREM und=$bin/undo/QZTBLUND txt=$bin/text/QZTBLTXT
  prv=$bin/preview/QZTBLPRV
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r sample/QZSYS "$scratch/"
export QZ_DRIVE_C=$scratch
cd "$scratch"

cp -r QZSYS before

# What changed, file by file, in the readable text form.
show_changes() {
  for f in before/*; do
    name=${f##*/}
    if [ ! -e "QZSYS/$name" ]; then
      echo "-- $name: deleted"
    elif ! cmp -s "$f" "QZSYS/$name"; then
      echo "-- $name:"
      diff <("$txt" "$f") <("$txt" "QZSYS/$name") || true
    fi
  done
  rm -rf before
  cp -r QZSYS before
}

echo "== QZTBLPRV QZTBLINS IN: what installing IN would print and change, with nothing changed"
"$prv" QZTBLINS IN && echo "(exit status 0)"
if diff -r before QZSYS >/dev/null; then
  echo "(every file as it was)"
else
  echo "sample.sh: the preview changed the product directory" >&2
  exit 1
fi
echo
echo "== QZTBLINS IN: install inventory (IN, number 4) beside AR, GL and PY in C:\\QZSYS"
"$ins" IN && echo "(exit status 0)"
show_changes
echo
echo "== QZTBLINS IN >>INSTALL.LOG: once more, into a log; everything is linked already"
"$ins" IN ">>INSTALL.LOG" && echo "(exit status 0)"
cat INSTALL.LOG
show_changes
echo
echo "== QZTBLREM IN: remove it again; its number goes from every other table"
"$rem" IN && echo "(exit status 0)"
show_changes
echo
echo "== QZTBLUND: undo the removal from its journal; every table as it was before it"
"$und" && echo "(exit status 0)"
show_changes
