#!/usr/bin/env bash
# Requests per second of ShotServe's playlist answer through lighttpd
# (scripts/serve), measured with wrk, beside a trivial compiled CGI program
# served the same way in the same run: the difference is what ShotServe
# itself costs per request.
#   bench/cgi_bench.sh [BIN_DIR] [SECONDS]
# BIN_DIR holds ShotServe.exe (default: build/bench/bin, a release build made
# by scripts/bench). Needs lighttpd, wrk, cc and python3.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin_dir=${1:-$top/build/bench/bin}
seconds=${2:-5}
[ -x "$bin_dir/ShotServe.exe" ] || { echo "cgi_bench: no $bin_dir/ShotServe.exe" >&2; exit 1; }
. "$top/bench/cgi_bench_common.sh"

make_trivial_program "$work/trivial.exe"
make_catalog "$work/trivial" "$work/trivial.exe"
make_catalog "$work/shotserve" "$(cd "$bin_dir" && pwd)/ShotServe.exe"

echo "CGI requests through lighttpd, wrk -t 2 -c 8 -d ${seconds}s"
measure "trivial CGI program" "$work/trivial" "ShotServe.exe?SHOTID=0&LINKTYPE=2"
measure "ShotServe playlist" "$work/shotserve" "ShotServe.exe?SHOTID=0&LINKTYPE=2"
