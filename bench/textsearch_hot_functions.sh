#!/usr/bin/env bash
# Writes apps/textsearch/hot_functions.txt: the (mangled) names of the
# functions the full-text search command runs for its queries, which the
# release link places side by side (apps/CMakeLists.txt), as
# bench/cgi_hot_functions.sh does for the search program. The command is
# started for every text search, and every 64 KB of code it touches costs a
# page fault and stays in its memory. The list only orders code: a stale
# list costs speed, never a result. Rerun it after larger changes of the
# search:
#   bench/textsearch_hot_functions.sh [BUILD_DIR]
# BUILD_DIR is a release build with the benches (default build/release)
# holding bin/textsearch and bench/full_text_compare, which writes the
# catalogs. Needs valgrind.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
command -v valgrind >/dev/null || { echo "textsearch_hot_functions: valgrind is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Small catalogs of the bench's shapes, short and long names: pictures in
# folders of one to ten, deep trees and videos.
SHAPES="videos-small flat-10x2000 deep-2x2000" RUNS=1 "$build/bench/full_text_compare" "$work" \
  "$build/bin/textsearch" "$build/bin/textsearch" >/dev/null
queries=(zebra img_100 herbst "herbst img_777 -f1" img -herbst clip "café über")
i=0
for cgi in "$work"/*/cgi-bin; do
  for query in "${queries[@]}"; do
    (cd "$cgi" && valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/calls.$i" \
      "$build/bin/textsearch" "$query" "$work/out.bdb" >/dev/null 2>&1)
    i=$((i + 1))
  done
done
# Function names of the profiles, without valgrind's own entries (addresses,
# "(below main)") and its recursion marks.
cat "$work"/calls.* | sed -n -E "s/^c?fn=\([0-9]+\) (.*)$/\1/p" | grep -v -E '^(\(|0x)' | sed -E "s/'[0-9]+$//" |
  LC_ALL=C sort -u >"$top/apps/textsearch/hot_functions.txt"
list=$top/apps/textsearch/hot_functions.txt
echo "textsearch_hot_functions: $(wc -l <"$list") functions in ${list#"$top"/}"
