#!/usr/bin/env bash
# Builds the Debian package (the "package" workflow preset, in build/package), checks
# it with lintian, unpacks it into a scratch root with dpkg-deb -x and tries it from
# there: its file list, its dependencies, the sample job run with its programs, and
# man -l of each of its manual pages.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/package
say() { echo "package/check.sh: $*"; }
fail() {
  echo "package/check.sh: FAILED: $*" >&2
  exit 1
}

say "building the package preset (optimised, hardened programs, no tests) in $build, then the .deb"
rm -f "$build"/qztables_*.deb
cmake --workflow --preset package
debs=("$build"/qztables_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package in $build, found: ${debs[*]}"
deb=${debs[0]}
say "built $deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# lintian: no error and no warning; its notes (info) are shown.
say "lintian $deb"
status=0
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian" || true
[ $status -eq 0 ] || fail "lintian reports an error or a warning (status $status)"

root=$work/root
dpkg-deb -x "$deb" "$root"

# The file list: the programs that the build made, each with its page and its bash
# completion (one script, under the first program's name, the others links to it), the
# docs and the sample product. The build's one list of programs, as the manual pages'
# folder wrote it.
mapfile -t programs <"$build/man/programs.txt"
[ ${#programs[@]} -gt 0 ] || fail "no program listed in $build/man/programs.txt"
{
  printf '%s\n' ./usr/ ./usr/bin/ ./usr/share/ ./usr/share/doc/ ./usr/share/doc/qztables/ \
    ./usr/share/doc/qztables/changelog.gz ./usr/share/doc/qztables/copyright \
    ./usr/share/man/ ./usr/share/man/man1/ \
    ./usr/share/bash-completion/ ./usr/share/bash-completion/completions/ \
    ./usr/share/doc/qztables/examples/ ./usr/share/doc/qztables/examples/QZSYS/
  for p in "${programs[@]}"; do
    printf '%s\n' "./usr/bin/$p" "./usr/share/man/man1/$p.1.gz" \
      "./usr/share/bash-completion/completions/$p"
  done
  for f in sample/QZSYS/*; do
    printf '%s\n' "./usr/share/doc/qztables/examples/QZSYS/${f##*/}"
  done
} | sort >"$work/expected"
dpkg-deb -c "$deb" | awk '{ print $6 }' | sort >"$work/listed"
diff -u "$work/expected" "$work/listed" || fail "the package's file list is not the expected one"
say "file list: ${#programs[@]} programs (${programs[*]}), a page and a completion each, copyright, changelog.gz and the sample"
# The sample is the repository's, byte for byte; the completions are one script.
diff -r sample/QZSYS "$root/usr/share/doc/qztables/examples/QZSYS" ||
  fail "the package's sample differs from sample/QZSYS"
completions=$root/usr/share/bash-completion/completions
for p in "${programs[@]}"; do
  cmp -s "$completions/$p" completion/qztables.bash || fail "$completions/$p is not completion/qztables.bash"
done

# The dependencies: exactly the packages of the shared libraries that the programs load.
needed=$(for p in "${programs[@]}"; do
  readelf -d "$root/usr/bin/$p" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
done | sort -u)
# The Debian package that holds a library, found by its path as ldconfig knows it
# or as the link resolves.
package_of() {
  local path
  path=$(ldconfig -p | awk -v l="$1" '$1 == l { print $NF; exit }')
  [ -n "$path" ] || return 1
  { dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null; } |
    head -n 1 | cut -d: -f1
}
loaded=$(for lib in $needed; do
  package_of "$lib" || echo "(no package for $lib)"
done | sort -u)
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u)
[ "$depends" = "$loaded" ] ||
  fail "Depends names $(echo $depends), but the programs load libraries of $(echo $loaded)"
say "depends: $(dpkg-deb -f "$deb" Depends)"

# The sample job with the package's programs gives what it gives with the build tree's.
say "running the sample job with the programs of the package, and with those of build/programs"
QZ_SAMPLE_BIN=$root/usr/bin ./sample.sh >"$work/package.out"
./sample.sh >"$work/tree.out"
diff -u "$work/tree.out" "$work/package.out" || fail "the sample job differs with the package's programs"
[ "$(grep -c '^(exit status 0)$' "$work/package.out")" -eq 5 ] ||
  fail "the sample job's five runs (a preview, two installs, a removal, an undo) did not all exit with status 0"

# man -l of each page: it renders, says no warning, and is the page of its program.
for p in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$p.1.gz
  MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/page.err" ||
    fail "man -l $page failed: $(cat "$work/page.err")"
  [ ! -s "$work/page.err" ] || fail "man -l $page warns: $(cat "$work/page.err")"
  head -n 1 "$work/page.txt" | grep -q "^$p(1) " || fail "man -l $page does not begin with $p(1)"
  grep -q "^NAME" "$work/page.txt" && grep -q "^SYNOPSIS" "$work/page.txt" ||
    fail "man -l $page has no NAME or SYNOPSIS"
done
say "man -l renders the ${#programs[@]} pages without a warning"
say "passed"
