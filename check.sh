#!/usr/bin/env bash
# Builds and runs every test twice: an optimised build, and a debug build under
# AddressSanitizer and UndefinedBehaviorSanitizer; then runs each fuzz target
# briefly, builds, checks and tries the Debian package, and cross-builds the Windows
# programs, tests them under Wine and packs their ZIP. Ends with one summary line.
# The Debian packages it needs are installed by .ci/deps (which .ci/run runs first).
set -euo pipefail
cd "$(dirname "$0")"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

say() { printf '\n== check.sh: %s\n' "$*"; }

# The number of tests that ctest's closing line in log $1 reports as passed.
passed() { sed -n 's/.* tests passed, 0 tests failed out of \([0-9][0-9]*\).*/\1/p' "$1" | tail -n 1; }

say "release preset: optimised build with its tests in build/release, then runs them"
cmake --workflow --preset release 2>&1 | tee "$logs/release"
say "sanitize preset: debug build under ASan and UBSan in build/sanitize, then runs its tests"
cmake --workflow --preset sanitize 2>&1 | tee "$logs/sanitize"

# Fuzzing: build the libFuzzer targets; run each once over the inputs that made it fail
# before (fuzz/regressions/NAME), then for a fixed time on a scratch copy of its seed
# corpus (fuzz/corpus/NAME). A crash or a broken invariant fails the script; nothing
# is written into the repository's corpus.
fuzz_seconds=20
say "fuzz preset: libFuzzer targets built with clang in build/fuzz, then ${fuzz_seconds} s of fuzzing each"
cmake --preset fuzz
cmake --build --preset fuzz --target fuzz_targets
fuzz_bin=$PWD/build/fuzz/fuzz
fuzz_work=$logs/fuzz
mkdir "$fuzz_work"
fuzzed=0
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  if [ -d "fuzz/regressions/$name" ]; then
    "$fuzz_bin/fuzz_$name" -runs=0 -artifact_prefix="$fuzz_work/" "fuzz/regressions/$name"
  fi
  cp -r "$corpus" "$fuzz_work/$name"
  "$fuzz_bin/fuzz_$name" -max_total_time=$fuzz_seconds -print_final_stats=1 \
    -artifact_prefix="$fuzz_work/" "$fuzz_work/$name"
  fuzzed=$((fuzzed + 1))
done

say "package preset: the Debian package built in build/package, checked, unpacked and tried"
package/check.sh

say "windows preset: the programs cross-built with mingw-w64 in build/windows, tested under Wine, zipped"
cmake --workflow --preset windows 2>&1 | tee "$logs/windows"
zip=build/windows/qztables-$(sed -n 's/^project(qztables VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)-win64.zip
cmake -E tar tf "$zip"

echo
echo "check.sh: release $(passed "$logs/release") tests passed," \
  "sanitize $(passed "$logs/sanitize") tests passed," \
  "$fuzzed fuzz targets run (${fuzz_seconds} s each), Debian package checked," \
  "windows $(passed "$logs/windows") tests passed under Wine, $(basename "$zip") packed"
