#!/usr/bin/env bash
# Builds the algorithm's libFuzzer targets (preset native-fuzz: clang, ASan, UBSan) and runs each a
# few seconds from its seed corpus; new inputs go to a temporary directory, not into the repository.
# Usage: replay-corpora.sh [build-jobs]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
cmake --preset native-fuzz >/dev/null
cmake --build --preset native-fuzz -j "${1:-4}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in fuzz_templates fuzz_images fuzz_records fuzz_search; do
  mkdir -p "$scratch/$target"
  build/native-fuzz/algorithm/fuzz/$target -max_total_time=5 -artifact_prefix="$scratch/" \
    "$scratch/$target" "algorithm/fuzz/corpus/$target"
done
