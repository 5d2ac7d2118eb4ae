#!/usr/bin/env bash
# Requests per second of the search program's first visit (Skelda06.exe
# without a query string or cookie: settings, catalog descriptor, a new
# session file, header and footer) through lighttpd (scripts/serve), measured
# with wrk, on a catalog of 100 items and one of 100,000 items, beside the
# trivial compiled CGI program of bench/cgi_bench.sh served the same way in
# the same run. wrk sends no cookie, so every request is a first visit and
# leaves a session file. Goal: at most 1.5 times the trivial program's time
# per request on both catalogs.
#   bench/cgi_spine_bench.sh [BUILD_DIR] [SECONDS]
# BUILD_DIR is a release build (default build/release: cmake -S . -B
# build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLIX_TESTS=OFF && ninja
# -C build/release) holding bin/Skelda06.exe and the table library. Needs
# lighttpd, wrk, cc, c++ and python3.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
seconds=${2:-5}
command -v c++ >/dev/null || { echo "cgi_spine_bench: c++ is missing" >&2; exit 1; }
for file in bin/Skelda06.exe liborlix_tables.a liborlix_platform.a; do
  [ -e "$build/$file" ] || { echo "cgi_spine_bench: no $build/$file" >&2; exit 1; }
done
. "$top/bench/cgi_bench_common.sh"

build_spine_writer

make_trivial_program "$work/trivial.exe"
make_catalog "$work/trivial" "$work/trivial.exe"
make_spine_catalog "$work/small" 100
make_spine_catalog "$work/large" 100000

echo "CGI requests through lighttpd, wrk -t 2 -c 8 -d ${seconds}s"
measure "trivial CGI program" "$work/trivial" "ShotServe.exe?SHOTID=0&LINKTYPE=2"
trivial_rate=$rate
measure "Skelda06 first visit, 100 items" "$work/small" "Skelda06.exe"
small_rate=$rate
small_sessions=$(count_sessions "$work/small")
measure "Skelda06 first visit, 100000 items" "$work/large" "Skelda06.exe"
large_rate=$rate
large_sessions=$(count_sessions "$work/large")

echo "time per request against the trivial program (goal: at most 1.50):"
echo "  100 items:    $(ratio "$trivial_rate" "$small_rate")  ($small_sessions session files left)"
echo "  100000 items: $(ratio "$trivial_rate" "$large_rate")  ($large_sessions session files left)"
