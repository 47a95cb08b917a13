#!/usr/bin/env bash
# Compares vek_search_answers of a Windows build (through Quenfel.dll's QFQuickSearch, under Wine) with
# the native build's, line by line: every probe of the 10,000 gallery must get the same best index and
# score. Skips (77) when the native tool, the sample sets or the gallery file are absent.
# Usage: compare_search_answers.sh WINDOWS_TOOL NATIVE_TOOL DATA_DIR GALLERY_FILE EMULATOR
set -u
win_tool=$1 native_tool=$2 data=$3 gallery=$4 emulator=$5
if [ ! -x "$native_tool" ] || [ ! -d "$data/FVC2002_DB1_B" ] || [ ! -f "$gallery" ]; then
  echo "native build, sample sets or gallery file ($gallery: cmake --build --preset native --target synthetic_galleries) absent: skipped"
  exit 77
fi
native=$("$native_tool" "$data" "$gallery") || exit 1
windows=$("$emulator" "$win_tool" "$data" "$gallery" | tr -d '\r') || exit 1
if [ "$native" != "$windows" ]; then
  diff <(echo "$native") <(echo "$windows") | head -20
  echo "search answers differ between the builds"
  exit 1
fi
echo "identical: $(echo "$native" | wc -l) probes"
