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

c++ -std=c++20 -O2 -I"$top" "$top/bench/spine_catalog_writer.cpp" -L"$build" -lorlix_tables -lorlix_platform \
  -o "$work/spine_catalog_writer"

# make_spine_catalog DIR COUNT: a catalog as the collection leaves it (the
# template trees, the descriptor, the session folder) with COUNT items in its
# icon, file label and shot tables, and the built Skelda06.exe.
make_spine_catalog() {
  local dir=$1 count=$2 tree
  for tree in docs cgi-bin; do
    mkdir -p "$dir/$tree"
    cp -R "$top/templates/$tree/." "$dir/$tree/"
  done
  mkdir -p "$dir/cgi-bin/db" "$dir/cgi-bin/lists" "$dir/cgi-bin/queries" "$dir/cgi-bin/history" \
    "$dir/docs/icons" "$dir/docs/images" "$dir/docs/clips"
  printf '_QORCBR2001_ Skelda\n0 2\n/Quillory/\n/cgi-Quillory-bin/\n' >"$dir/cgi-bin/skelda.txt"
  local sessions
  sessions=$(sed -n 's/\r$//; s/^SESSION_DIR=//p' "$dir/cgi-bin/vars.txt" | head -n 1)
  [ -n "$sessions" ] && mkdir -p "$dir/cgi-bin/$sessions"
  "$work/spine_catalog_writer" "$dir/cgi-bin/db" "$count"
  ln -s "$build/bin/Skelda06.exe" "$dir/cgi-bin/Skelda06.exe"
}

# count_sessions DIR: the session files the visits left in catalog DIR.
count_sessions() {
  local sessions
  sessions=$(sed -n 's/\r$//; s/^SESSION_DIR=//p' "$1/cgi-bin/vars.txt" | head -n 1)
  find "$1/cgi-bin/${sessions:-.}" -maxdepth 1 -type f -name '*.sess' | wc -l
}

# ratio A B: A / B to two places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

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
