#!/usr/bin/env bash
# Runs every test: installs what is missing, then one CMake workflow per build (configure, build,
# test; see "workflowPresets" in CMakePresets.json): the two Windows builds (i686 and x86-64, tests
# under Wine in a prefix of their architecture, on an Xvfb display), the native build and the
# ThreadSanitizer build; then checks the formatting of the C and C++ files, replays the fuzz targets'
# seed corpora (each input once; timed fuzzing is scripts/fuzz.sh), and prints how long each step took.
# Usage: scripts/test-all.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

step() { printf '\n== %s\n' "$*"; }

step "Installing build dependencies (Debian packages)"
bash scripts/install-deps.sh

# The Windows test presets name their prefixes (build/wineprefix, build/wineprefix-x64).
trap 'for p in build/wineprefix build/wineprefix-x64; do WINEPREFIX=$root/$p wineserver -k >/dev/null 2>&1 || true; done' EXIT

status=0
declare -A seconds=()
# Native first: the Windows builds compare their results with the native build's.
workflows=(native native-tsan windows windows-x64)
for workflow in "${workflows[@]}"; do
  step "Workflow $workflow: configure, build, test"
  started=$SECONDS
  case $workflow in
    windows*) xvfb-run -a -s "-screen 0 1024x768x24" cmake --workflow --preset "$workflow" || status=1 ;;
    *) cmake --workflow --preset "$workflow" || status=1 ;;
  esac
  seconds[$workflow]=$((SECONDS - started))
done
step "Formatting (clang-format-14, .clang-format)"
started=$SECONDS
bash scripts/check-format.sh || status=1
seconds[format]=$((SECONDS - started))
step "Algorithm fuzz targets: replaying their seed corpora once (clang, ASan, UBSan; no fuzzing)"
started=$SECONDS
bash algorithm/fuzz/replay-corpora.sh "$(nproc)" || status=1
seconds[fuzz-replay]=$((SECONDS - started))

step "Time per step (workflows: configure, build and tests; fuzz-replay: build and replay)"
for name in "${workflows[@]}" format fuzz-replay; do printf '   %-12s %4d s\n' "$name" "${seconds[$name]}"; done
if [ "$status" -ne 0 ]; then step "Some tests failed"; fi
exit "$status"
