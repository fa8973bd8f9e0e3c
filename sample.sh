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

cp -r QZSYS before

# What changed, file by file, in the readable text form.
show_changes() {
  for f in before/*; do
    name=${f##*/}
    if [ ! -e "QZSYS/$name" ]; then
      echo "-- $name: deleted"
    elif ! cmp -s "$f" "QZSYS/$name"; then
      echo "-- $name:"
      diff <("$bin/text/QZTBLTXT" "$f") <("$bin/text/QZTBLTXT" "QZSYS/$name") || true
    fi
  done
  rm -rf before
  cp -r QZSYS before
}

echo "== QZTBLINS IN: install inventory (IN, number 4) beside AR, GL and PY in C:\\QZSYS"
"$bin/install/QZTBLINS" IN && echo "(exit status 0)"
show_changes
echo
echo "== QZTBLINS IN >>INSTALL.LOG: once more, into a log; everything is linked already"
"$bin/install/QZTBLINS" IN ">>INSTALL.LOG" && echo "(exit status 0)"
cat INSTALL.LOG
show_changes
echo
echo "== QZTBLREM IN: remove it again; its number goes from every other table"
"$bin/remove/QZTBLREM" IN && echo "(exit status 0)"
show_changes
