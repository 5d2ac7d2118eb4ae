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
for tool in wrk cc python3; do
  command -v "$tool" >/dev/null || { echo "cgi_bench: $tool is missing" >&2; exit 1; }
done
[ -x "$bin_dir/ShotServe.exe" ] || { echo "cgi_bench: no $bin_dir/ShotServe.exe" >&2; exit 1; }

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
  python3 - "$dir/cgi-bin/db/shots.bdb" <<'EOF'
import struct, sys
def time(h, m, s, f): return struct.pack('<5id', h, m, s, f, ((h * 60 + m) * 60 + s) * 25 + f, 25.0)
header = b'_QORCBR2001_\0' + b'SegmentTable\0'.ljust(32, b' ') + b'\0\0\0' + struct.pack('<ii', 1, 0)
record = (struct.pack('<i', 0) + b'../docs/clips/clip.mpg'.ljust(768, b'\0') + time(0, 1, 2, 3) * 3 +
          struct.pack('<fii', 0.5, 1, 0))
open(sys.argv[1], 'wb').write(header + record)
EOF
  ln -s "$program" "$dir/cgi-bin/ShotServe.exe"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# measure NAME CATALOG: requests per second of the playlist address.
measure() {
  local name=$1 catalog=$2 port
  port=$(free_port)
  "$top/scripts/serve" "$catalog" "$port" 2>"$work/$name.log" &
  serve_pid=$!
  local url="http://127.0.0.1:$port/cgi-Quillory-bin/ShotServe.exe?SHOTID=0&LINKTYPE=2"
  for _ in $(seq 100); do
    python3 -c "import urllib.request; urllib.request.urlopen('$url', timeout=1)" 2>/dev/null && break
    sleep 0.1
  done
  local rate
  rate=$(wrk -t 2 -c 8 -d "${seconds}s" "$url" | awk '/Requests\/sec/ { print $2 }')
  kill -TERM "$serve_pid"
  wait "$serve_pid" 2>/dev/null || true
  serve_pid=
  printf '%-28s %10s requests/s\n' "$name" "$rate"
}

cc -O2 -o "$work/trivial.exe" -x c - <<'EOF'
#include <stdio.h>
int main(void) {
  fputs("Content-type: text/plain\n\nok\n", stdout);
  return 0;
}
EOF
make_catalog "$work/trivial" "$work/trivial.exe"
make_catalog "$work/shotserve" "$(cd "$bin_dir" && pwd)/ShotServe.exe"

echo "CGI requests through lighttpd, wrk -t 2 -c 8 -d ${seconds}s"
measure "trivial CGI program" "$work/trivial"
measure "ShotServe playlist" "$work/shotserve"
