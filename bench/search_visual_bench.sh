#!/usr/bin/env bash
# Milliseconds per request of the search program's example search (OP 2 with
# M = 0: every item ranked by its distance to one item in the global colour
# histogram feature, 166 values an item) run as a web server runs it, one
# request after the other, on synthetic catalogs of 10,000 and 1,000,000
# items; beside it, measured in the same run, the floor of such a search:
# one sequential read of the feature file from the page cache and the sort
# of its (id, distance) pairs. Every request opens a new session, and its
# list, history and session files are removed between requests (not timed).
# Goal: at most 2 times the floor. The ratio is taken of the best request, the
# figure least disturbed by other work on the machine; the mean is shown too.
# Where no process can start within the floor (the small catalog), the
# program's fixed cost is what counts: beside the search, the best times of
# an item page of the same catalog and of a trivial compiled CGI program, run
# the same way.
#   bench/search_visual_bench.sh [BUILD_DIR] [RUNS] [SIZES...]
# BUILD_DIR is a release build (default build/release: cmake -S . -B
# build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLIX_TESTS=OFF && ninja
# -C build/release) holding bin/Skelda06.exe and the libraries. Needs c++;
# the largest catalog takes about 1.3 GB of disk.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
runs=${2:-10}
shift $(($# < 2 ? $# : 2))
sizes=("$@")
((${#sizes[@]})) || sizes=(10000 1000000)
command -v c++ >/dev/null || { echo "search_visual_bench: c++ is missing" >&2; exit 1; }
for file in bin/Skelda06.exe liborlix_tables.a liborlix_platform.a; do
  [ -e "$build/$file" ] || { echo "search_visual_bench: no $build/$file" >&2; exit 1; }
done
. "$top/bench/cgi_bench_common.sh"
build_spine_writer
build_table_tool visual_bench_tools

dimension=166
mkdir -p "$work/trivial/cgi-bin"
make_trivial_program "$work/trivial/cgi-bin/Skelda06.exe"
read -r _ trivial < <("$work/visual_bench_tools" run "$work/trivial/cgi-bin" "$runs" "")
echo "Example search (OP 2, one colour histogram of $dimension values), $runs requests each"
printf '%-10s %12s %12s %10s %7s %14s %15s\n' items "best ms" "mean ms" "floor ms" ratio "item page ms" "trivial CGI ms"
for size in "${sizes[@]}"; do
  catalog=$work/catalog$size
  make_spine_catalog "$catalog" "$size"
  "$work/visual_bench_tools" features "$catalog/cgi-bin/db" "$size" "$dimension"
  floor=$("$work/visual_bench_tools" floor "$catalog/cgi-bin/db/color_histogram_global.bdb" 5)
  # A first request brings the program's tables into the page cache.
  "$work/visual_bench_tools" run "$catalog/cgi-bin" 1 "OP=2&M=0&CBQ=0&ID=$((size / 2))" >/dev/null
  read -r mean best < <("$work/visual_bench_tools" run "$catalog/cgi-bin" "$runs" "OP=2&M=0&CBQ=0&ID=$((size / 3))")
  read -r _ item < <("$work/visual_bench_tools" run "$catalog/cgi-bin" "$runs" "OP=50&ID=$((size / 3))")
  printf '%-10s %12s %12s %10s %7s %14s %15s\n' "$size" "$best" "$mean" "$floor" "$(ratio "$best" "$floor")" "$item" \
    "$trivial"
  rm -rf "$catalog"
done
