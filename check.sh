#!/usr/bin/env bash
# Builds and runs every test twice: an optimised build, and a debug build under
# AddressSanitizer and UndefinedBehaviorSanitizer; then runs each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")"
bash .ci/deps
cmake --workflow --preset release
cmake --workflow --preset sanitize

# Fuzzing: build the libFuzzer targets; run each once over the inputs that made it fail
# before (fuzz/regressions/NAME), then for a fixed time on a scratch copy of its seed
# corpus (fuzz/corpus/NAME). A crash or a broken invariant fails the script; nothing
# is written into the repository's corpus.
cmake --preset fuzz
cmake --build --preset fuzz --target fuzz_targets
fuzz_bin=$PWD/build/fuzz/fuzz
fuzz_work=$(mktemp -d)
trap 'rm -rf "$fuzz_work"' EXIT
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  if [ -d "fuzz/regressions/$name" ]; then
    "$fuzz_bin/fuzz_$name" -runs=0 -artifact_prefix="$fuzz_work/" "fuzz/regressions/$name"
  fi
  cp -r "$corpus" "$fuzz_work/$name"
  "$fuzz_bin/fuzz_$name" -max_total_time=20 -print_final_stats=1 \
    -artifact_prefix="$fuzz_work/" "$fuzz_work/$name"
done
