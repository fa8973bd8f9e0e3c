#!/usr/bin/env bash
# Builds the tools and runs them on a scratch copy of the bundled sample product
# directory (sample/QZSYS), so the repository itself stays as it is. The sample's
# tables are described in tests/install/sample_product.h; the build's make_sample
# program writes them.
set -euo pipefail
cd "$(dirname "$0")"
bash .ci/deps
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
bin=$PWD/build/release
sample=$PWD/sample/QZSYS
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r sample/QZSYS "$scratch/"
export QZ_DRIVE_C=$scratch
cd "$scratch"

echo "== QZTBLINS IN: install inventory (IN, number 4) beside AR, GL and PY in C:\\QZSYS"
"$bin/install/QZTBLINS" IN && echo "(exit status 0)"
echo "-- files that changed:"
for f in "$sample"/*; do
  name=${f##*/}
  if [ ! -e "QZSYS/$name" ]; then
    echo "$name (deleted)"
  elif ! cmp -s "$f" "QZSYS/$name"; then
    echo "$name"
  fi
done
echo "-- the table of tables, with IN in slot 4:"
od -A d -c QZSYS/QZTABTAB.LD4 | head -2
echo
echo "== QZTBLINS IN >>INSTALL.LOG: once more, into a log; everything is linked already"
"$bin/install/QZTBLINS" IN ">>INSTALL.LOG" && echo "(exit status 0)"
cat INSTALL.LOG
