#!/usr/bin/env bash
# Builds the algorithm's libFuzzer targets (preset native-fuzz: clang, ASan, UBSan) and runs each once
# over every input of its seed corpus (fuzz/corpus/<target>/), without fuzzing: one line per target
# with its inputs and time, then a summary. A target that crashes or finds a sanitizer error fails
# the script and its output is shown. The targets are those of fuzz/targets.txt. Timed fuzzing is
# scripts/fuzz.sh.
# Usage: replay-corpora.sh [build-jobs]
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
cmake --preset native-fuzz >/dev/null || exit 1
cmake --build --preset native-fuzz -j "${1:-4}" >/dev/null || {
  echo "building the fuzz targets failed: cmake --build --preset native-fuzz"
  exit 1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mapfile -t targets < <(grep -E '^[a-z0-9_]+$' algorithm/fuzz/targets.txt)
passed=0 failed=0 inputs_total=0
started_all=$(date +%s%N)
for target in "${targets[@]}"; do
  inputs=(algorithm/fuzz/corpus/"$target"/*)
  [ -e "${inputs[0]}" ] || inputs=()
  started=$(date +%s%N)
  # Files given one by one: libFuzzer runs each once and exits (no mutation, nothing written).
  if ((${#inputs[@]} > 0)) && build/native-fuzz/algorithm/fuzz/"$target" -artifact_prefix="$scratch/" \
    "${inputs[@]}" >"$scratch/$target.log" 2>&1; then
    verdict=ok
    passed=$((passed + 1))
  else
    verdict=FAILED
    failed=$((failed + 1))
  fi
  elapsed=$((($(date +%s%N) - started) / 1000000))
  inputs_total=$((inputs_total + ${#inputs[@]}))
  printf '   %-20s %3d inputs  %6d ms  %s\n' "$target" "${#inputs[@]}" "$elapsed" "$verdict"
  if [ "$verdict" = FAILED ]; then
    if ((${#inputs[@]} == 0)); then echo "     no seed inputs in algorithm/fuzz/corpus/$target/"; else tail -n 40 "$scratch/$target.log" | sed 's/^/     /'; fi
  fi
done
printf '   %d targets, %d inputs replayed in %d ms: %d passed, %d failed\n' "${#targets[@]}" "$inputs_total" \
  $((($(date +%s%N) - started_all) / 1000000)) "$passed" "$failed"
[ "$failed" -eq 0 ]
