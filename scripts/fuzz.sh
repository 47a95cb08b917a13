#!/usr/bin/env bash
# Fuzzes one of the algorithm's libFuzzer targets for a given time (preset native-fuzz: clang, ASan,
# UBSan), starting from its seed corpus. New inputs go to build/native-fuzz/fuzz-corpus/TARGET (kept
# between runs, never into the repository), a crashing input to build/native-fuzz/fuzz-artifacts/.
# Extra arguments go to libFuzzer (for example -jobs=4 -workers=4). The targets are listed in
# algorithm/fuzz/targets.txt; the test command only replays their seed corpora.
# Usage: scripts/fuzz.sh TARGET SECONDS [LIBFUZZER-OPTION...]
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
mapfile -t targets < <(grep -E '^[a-z0-9_]+$' algorithm/fuzz/targets.txt)
if [ $# -lt 2 ] || ! [[ $2 =~ ^[0-9]+$ ]] || [ "$2" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [LIBFUZZER-OPTION...]   (TARGET: ${targets[*]})" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
known=0
for t in "${targets[@]}"; do [ "$t" = "$target" ] && known=1; done
if [ "$known" -eq 0 ]; then
  echo "scripts/fuzz.sh: no fuzz target $target (the targets: ${targets[*]})" >&2
  exit 2
fi
cmake --preset native-fuzz >/dev/null || exit 1
cmake --build --preset native-fuzz -j "${QUENFEL_JOBS:-6}" >/dev/null || {
  echo "building the fuzz targets failed: cmake --build --preset native-fuzz" >&2
  exit 1
}
work=build/native-fuzz/fuzz-corpus/$target
artifacts=build/native-fuzz/fuzz-artifacts/$target
mkdir -p "$work" "$artifacts"
started=$SECONDS
build/native-fuzz/algorithm/fuzz/"$target" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$@" "$work" "algorithm/fuzz/corpus/$target"
status=$?
echo "fuzzed $target for $((SECONDS - started)) s: exit $status; corpus $work ($(ls "$work" | wc -l) inputs), crashes in $artifacts"
exit "$status"
