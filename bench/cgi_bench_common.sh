# Shared by the CGI benchmarks (bench/cgi_bench.sh, bench/cgi_spine_bench.sh,
# bench/cgi_pages_bench.sh, bench/cgi_bounds_bench.sh):
# a scratch folder removed at exit, a trivial compiled CGI program, a catalog
# with one shot around a given ShotServe.exe, and the requests per second of
# an address served by lighttpd (scripts/serve) and measured with wrk.
# Source it after setting `top` (the source tree) and `seconds`; it sets `work`.

for tool in wrk cc python3; do
  command -v "$tool" >/dev/null || { echo "${0##*/}: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/orlix-cgi-bench.XXXXXX")
serve_pid=
cleanup() {
  if [ -n "$serve_pid" ]; then
    kill -TERM "$serve_pid" 2>/dev/null || true
    wait "$serve_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# make_trivial_program PATH: a compiled CGI program that only answers "ok".
make_trivial_program() {
  cc -O2 -o "$1" -x c - <<'PROGRAM'
#include <stdio.h>
int main(void) {
  fputs("Content-type: text/plain\n\nok\n", stdout);
  return 0;
}
PROGRAM
}

# make_catalog DIR PROGRAM: a catalog with one shot and PROGRAM as its
# ShotServe.exe.
make_catalog() {
  local dir=$1 program=$2
  mkdir -p "$dir/cgi-bin/db" "$dir/docs/clips"
  printf '_QORCBR2001_ Skelda\n0 2\n/Quillory/\n/cgi-Quillory-bin/\n' >"$dir/cgi-bin/skelda.txt"
  printf 'WEBEV=%%sShotServe.exe?SHOTID=%%d&LINKTYPE=%%d\nVIDEOTABLE=db/shots.bdb\nMIMETABLE=mime.txt\n' \
    >"$dir/cgi-bin/vars.txt"
  cp "$top/templates/cgi-bin/mime.txt" "$dir/cgi-bin/mime.txt"
  head -c 65536 /dev/zero >"$dir/docs/clips/clip.mpg"
  python3 - "$dir/cgi-bin/db/shots.bdb" <<'SHOTS'
import struct, sys
def time(h, m, s, f): return struct.pack('<5id', h, m, s, f, ((h * 60 + m) * 60 + s) * 25 + f, 25.0)
header = b'_QORCBR2001_\0' + b'SegmentTable\0'.ljust(32, b' ') + b'\0\0\0' + struct.pack('<ii', 1, 0)
record = (struct.pack('<i', 0) + b'../docs/clips/clip.mpg'.ljust(768, b'\0') + time(0, 1, 2, 3) * 3 +
          struct.pack('<fii', 0.5, 1, 0))
open(sys.argv[1], 'wb').write(header + record)
SHOTS
  ln -s "$program" "$dir/cgi-bin/ShotServe.exe"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# measure NAME CATALOG PATH: requests per second of the address PATH (after
# the CGI URL path, e.g. "ShotServe.exe?SHOTID=0&LINKTYPE=2", or a whole path
# from "/") of CATALOG, served by `serve_script` (default scripts/serve);
# prints a line and leaves the figure in `rate`. Fails when the first answer
# is not a success.
measure() {
  local name=$1 catalog=$2 port
  port=$(free_port)
  "${serve_script:-$top/scripts/serve}" "$catalog" "$port" 2>"$work/$name.log" &
  serve_pid=$!
  local url="http://127.0.0.1:$port/cgi-Quillory-bin/$3" up=
  [[ $3 == /* ]] && url="http://127.0.0.1:$port$3"
  for _ in $(seq 100); do
    python3 -c "import urllib.request; urllib.request.urlopen('$url', timeout=5)" 2>/dev/null && { up=1; break; }
    sleep 0.1
  done
  if [ -z "$up" ]; then
    echo "${0##*/}: $name does not answer at $url (see below)" >&2
    python3 -c "import urllib.request; urllib.request.urlopen('$url', timeout=5)" >&2 || true
    exit 1
  fi
  wrk -t 2 -c 8 -d "${seconds}s" "$url" >"$work/$name.wrk"
  rate=$(awk '/Requests\/sec/ { print $2 }' "$work/$name.wrk")
  kill -TERM "$serve_pid"
  wait "$serve_pid" 2>/dev/null || true
  serve_pid=
  printf '%-36s %10s requests/s\n' "$name" "$rate"
  # Failed answers would make the rate meaningless: show them.
  grep -E 'Non-2xx|Socket errors' "$work/$name.wrk" | sed 's/^ */  /' || true
}

# build_table_tool NAME: compiles bench/NAME.cpp into $work/NAME against the
# release build's table library and what that library needs (needs `build`).
build_table_tool() {
  c++ -std=c++20 -O2 -I"$top" "$top/bench/$1.cpp" -L"$build" -lorlix_tables -lorlix_platform -lutf8proc -pthread \
    -o "$work/$1"
}

# build_spine_writer: the catalog writer of make_spine_catalog.
build_spine_writer() { build_table_tool spine_catalog_writer; }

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

# empty_request_state DIR: no result lists, history or sessions left by an
# earlier measurement.
empty_request_state() {
  local sessions
  sessions=$(sed -n 's/\r$//; s/^SESSION_DIR=//p' "$1/cgi-bin/vars.txt" | head -n 1)
  find "$1/cgi-bin/lists" "$1/cgi-bin/history" "$1/cgi-bin/${sessions:-.}" -maxdepth 1 -type f -delete
}
