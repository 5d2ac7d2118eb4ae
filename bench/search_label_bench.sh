#!/usr/bin/env bash
# Requests per second of the search of one label (OP=8: one label list read,
# its first page of results shown and the list stored) through lighttpd
# (scripts/serve), measured with wrk beside a trivial compiled CGI program
# that reads the same label list whole, served the same way in the same run,
# on synthetic catalogs (bench/spine_catalog_writer.cpp) of 10,000 and
# 1,000,000 items whose label list holds LIST_ITEMS items (1,000 by
# default). Every measurement starts with empty lists/, history/ and session
# folders; the settings are the template vars.txt. Goal: at most 1.5 times
# the trivial program's time per request at every size, so that the cost
# follows the list and not the catalog.
#   bench/search_label_bench.sh [BUILD_DIR] [SECONDS] [SIZES...]
# BUILD_DIR is a release build (default build/release: cmake -S . -B
# build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLIX_TESTS=OFF && ninja
# -C build/release) holding bin/Skelda06.exe and the table library. Needs
# lighttpd, wrk, cc, c++ and python3.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
seconds=${2:-5}
shift $(($# < 2 ? $# : 2))
sizes=("$@")
((${#sizes[@]})) || sizes=(10000 1000000)
list_items=${LIST_ITEMS:-1000}
command -v c++ >/dev/null || { echo "search_label_bench: c++ is missing" >&2; exit 1; }
for file in bin/Skelda06.exe liborlix_tables.a liborlix_platform.a; do
  [ -e "$build/$file" ] || { echo "search_label_bench: no $build/$file" >&2; exit 1; }
done
. "$top/bench/cgi_bench_common.sh"
build_spine_writer

label="Classifiers@sky"
list_path="db/labels/Classifiers/s/$label.bdb"

# write_label_list FILE ITEMS CATALOG_SIZE: a binary DistTable of ITEMS ids
# spread over the catalog, scores from 1 down.
write_label_list() {
  mkdir -p "$(dirname "$1")"
  python3 - "$1" "$2" "$3" <<'LIST'
import struct, sys
path, n, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
header = b'_QORCBR2001_\0' + b'DistTable'.ljust(32, b' ') + b'\0\0\0' + struct.pack('<ii', n, 0)
step = max(1, size // n)
records = b''.join(struct.pack('<if', (k * step) % size, 1.0 - k / (2.0 * n)) for k in range(n))
open(path, 'wb').write(header + records)
LIST
}

# The peer: a trivial CGI program that reads the label list whole.
cc -O2 -o "$work/list-reader.exe" -x c - <<'PROGRAM'
#include <stdio.h>
int main(void) {
  static char buffer[1 << 16];
  FILE* f = fopen("db/labels/Classifiers/s/Classifiers@sky.bdb", "rb");
  size_t total = 0, n;
  if (f != NULL) {
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) total += n;
    fclose(f);
  }
  printf("Content-type: text/plain\n\nok %zu\n", total);
  return 0;
}
PROGRAM

echo "CGI requests through lighttpd, wrk -t 2 -c 8 -d ${seconds}s, a label list of $list_items items"
summary=()
for size in "${sizes[@]}"; do
  make_catalog "$work/trivial$size" "$work/list-reader.exe"
  write_label_list "$work/trivial$size/cgi-bin/$list_path" "$list_items" "$size"
  measure "trivial CGI + list read, $size" "$work/trivial$size" "ShotServe.exe?SHOTID=0&LINKTYPE=2"
  trivial_rate=$rate
  rm -rf "$work/trivial$size"

  catalog=$work/catalog$size
  make_spine_catalog "$catalog" "$size"
  write_label_list "$catalog/cgi-bin/$list_path" "$list_items" "$size"
  empty_request_state "$catalog"
  measure "label search (OP=8), $size items" "$catalog" "Skelda06.exe?OP=8&TEXT=Classifiers%40sky"
  summary+=("$(printf '  %-8s %s' "$size" "$(ratio "$trivial_rate" "$rate")")")
  rm -rf "$catalog"
done

echo "time per request against the trivial program with its list read (goal: at most 1.50):"
printf '%s\n' "${summary[@]}"
