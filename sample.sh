#!/usr/bin/env bash
# Builds the tools and runs them on a scratch copy of the bundled sample product
# directory (sample/QZSYS), so the repository itself stays as it is.
set -euo pipefail
cd "$(dirname "$0")"
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
bin=$PWD/build/release
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r sample/QZSYS "$scratch/"
export QZ_DRIVE_C=$scratch
cd "$scratch"

echo "== QZTBLDEL CD BAK: free application CD's slot in a copy QZTABTAB.BAK"
"$bin/delete/QZTBLDEL" CD BAK && echo "(exit status 0)"
echo "-- installed table of tables (unchanged):"
od -A d -c QZSYS/QZTABTAB.LD4 | head -4
echo "-- the copy, with slot 2 free:"
od -A d -c QZTABTAB.BAK | head -4
