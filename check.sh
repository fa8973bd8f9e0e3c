#!/usr/bin/env bash
# Builds and runs every test twice: an optimised build, and a debug build under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
bash .ci/deps
cmake --workflow --preset release
cmake --workflow --preset sanitize
