#!/usr/bin/env bash
# Requests per second of the search program's two commonest pages through
# lighttpd (scripts/serve), measured with wrk beside the trivial compiled CGI
# program of bench/cgi_bench.sh served the same way in the same run:
#   - the first visit (Skelda06.exe without a query: a new session and a
#     random page of 50 items with its search bar and pager);
#   - an item page (OP=50 of the middle item).
# on synthetic catalogs (bench/spine_catalog_writer.cpp) of 100, 100,000 and
# 1,000,000 items. Every measurement starts with empty lists/, history/ and
# session folders; the settings are the template vars.txt (suggestions and
# completion as a new catalog has them). wrk sends no cookie, so every
# request opens a session. Goal: at most 1.5 times the trivial program's time
# per request at every size.
#   bench/cgi_pages_bench.sh [BUILD_DIR] [SECONDS] [SIZES...]
# BUILD_DIR is a release build (default build/release: cmake -S . -B
# build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLIX_TESTS=OFF && ninja
# -C build/release) holding bin/Skelda06.exe and the table library. Needs
# lighttpd, wrk, cc, c++ and python3; the largest catalog takes about 1.6 GB
# of disk and of memory while it is written.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
seconds=${2:-5}
shift $(($# < 2 ? $# : 2))
sizes=("$@")
((${#sizes[@]})) || sizes=(100 100000 1000000)
command -v c++ >/dev/null || { echo "cgi_pages_bench: c++ is missing" >&2; exit 1; }
for file in bin/Skelda06.exe liborlix_tables.a liborlix_platform.a; do
  [ -e "$build/$file" ] || { echo "cgi_pages_bench: no $build/$file" >&2; exit 1; }
done
. "$top/bench/cgi_bench_common.sh"
build_spine_writer

make_trivial_program "$work/trivial.exe"
make_catalog "$work/trivial" "$work/trivial.exe"

echo "CGI requests through lighttpd, wrk -t 2 -c 8 -d ${seconds}s"
measure "trivial CGI program" "$work/trivial" "ShotServe.exe?SHOTID=0&LINKTYPE=2"
trivial_rate=$rate

summary=()
for size in "${sizes[@]}"; do
  catalog=$work/catalog$size
  make_spine_catalog "$catalog" "$size"
  empty_request_state "$catalog"
  measure "first visit, $size items" "$catalog" "Skelda06.exe"
  first_rate=$rate
  empty_request_state "$catalog"
  measure "item page, $size items" "$catalog" "Skelda06.exe?OP=50&ID=$((size / 2))"
  item_rate=$rate
  summary+=("$(printf '  %-8s first visit %s, item page %s' "$size" "$(ratio "$trivial_rate" "$first_rate")" \
    "$(ratio "$trivial_rate" "$item_rate")")")
  rm -rf "$catalog"
done

echo "time per request against the trivial program (goal: at most 1.50):"
printf '%s\n' "${summary[@]}"
