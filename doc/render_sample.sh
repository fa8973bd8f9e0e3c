#!/usr/bin/env bash
# Renders the picture of the sample product that the README shows: QZTBLCHK /G on a
# scratch copy of sample/QZSYS writes doc/sample.dot, and dot (Debian's graphviz)
# turns it into doc/sample.svg. The graph test checks that both still show the sample.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target QZTBLCHK >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r sample/QZSYS "$scratch/"
(cd "$scratch" && QZ_DRIVE_C=$scratch "$OLDPWD/build/release/check/QZTBLCHK" /G) > doc/sample.dot
dot -Tsvg doc/sample.dot > doc/sample.svg
