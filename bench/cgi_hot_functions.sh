#!/usr/bin/env bash
# Writes apps/skelda06/hot_functions.txt: the (mangled) names of the functions
# the search program runs in its common requests, which the release link
# places side by side (apps/CMakeLists.txt). The server starts the program
# for every request, and every 64 KB of code it touches costs a page fault
# at start; packed together, the code of a request spans a few dozen fewer.
# The list only orders code: a stale list costs speed, never a result.
# Rerun it after larger changes of the pages:
#   bench/cgi_hot_functions.sh [BUILD_DIR]
# BUILD_DIR is a release build with the benches (default build/release)
# holding bin/Skelda06.exe, bin/textsearch, the table library and
# bench/full_text_compare, which writes the full-text search's catalog.
# Needs valgrind, c++ and python3.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
seconds=0
command -v valgrind >/dev/null || { echo "cgi_hot_functions: valgrind is missing" >&2; exit 1; }
. "$top/bench/cgi_bench_common.sh"
build_spine_writer
build_table_tool visual_bench_tools

size=10000
catalog=$work/catalog
make_spine_catalog "$catalog" "$size"
"$work/visual_bench_tools" features "$catalog/cgi-bin/db" "$size" 166
python3 - "$catalog/cgi-bin/db/labels/Classifiers/s/Classifiers@sky.bdb" <<'LIST'
import os, struct, sys
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
header = b'_QORCBR2001_\0' + b'DistTable'.ljust(32, b' ') + b'\0\0\0' + struct.pack('<ii', 100, 0)
open(sys.argv[1], 'wb').write(header + b''.join(struct.pack('<if', k * 7, 1.0 - k / 200.0) for k in range(100)))
LIST

# The full-text search's catalog: pictures and short videos in folders of
# one to five, with the text tables the collection writes, and the full-text
# command beside the program, as it is installed.
mkdir "$work/text"
SHAPES=videos-small RUNS=1 "$build/bench/full_text_compare" "$work/text" "$build/bin/textsearch" \
  "$build/bin/textsearch" >/dev/null
text=$work/text/videos-small-short
cp -R "$top/templates/cgi-bin/." "$text/cgi-bin/"
printf '_QORCBR2001_ Skelda\n0 2\n/Quillory/\n/cgi-Quillory-bin/\n' >"$text/cgi-bin/skelda.txt"
cp "$build/bin/textsearch" "$text/cgi-bin/textsearch"
ln -s "$build/bin/Skelda06.exe" "$text/cgi-bin/Skelda06.exe"

# profile CATALOG QUERY: a callgrind profile of the request QUERY on CATALOG.
profiles=0
profile() {
  (cd "$1/cgi-bin" &&
    env -i PATH=/usr/bin:/bin GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET QUERY_STRING="$2" \
      SCRIPT_NAME=/cgi-Quillory-bin/Skelda06.exe SERVER_NAME=127.0.0.1 SERVER_PORT=80 HTTP_HOST=127.0.0.1 \
      REMOTE_ADDR=127.0.0.1 SERVER_PROTOCOL=HTTP/1.1 \
      valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/calls.$profiles" ./Skelda06.exe \
      >/dev/null 2>&1)
  profiles=$((profiles + 1))
}
# The first visit, an item page, the label and example searches of the
# benchmarks, the help and search form pages, and full-text searches for a
# folder word and for a word in no item.
for query in "" "OP=50&ID=5000" "OP=19&ID=5000" "OP=8&TEXT=Classifiers%40sky" "OP=2&M=0&CBQ=0&ID=3000" "OP=39" \
  "OP=24" "OP=20" "OP=3&S=50"; do
  profile "$catalog" "$query"
done
for query in "OP=47&TEXT=herbst" "OP=47&TEXT=zebra"; do
  profile "$text" "$query"
done
# Function names of the profiles, without valgrind's own entries (addresses,
# "(below main)") and its recursion marks.
cat "$work"/calls.* | sed -n -E "s/^c?fn=\([0-9]+\) (.*)$/\1/p" | grep -v -E '^(\(|0x)' | sed -E "s/'[0-9]+$//" |
  LC_ALL=C sort -u >"$top/apps/skelda06/hot_functions.txt"
echo "cgi_hot_functions: $(wc -l <"$top/apps/skelda06/hot_functions.txt") functions in apps/skelda06/hot_functions.txt"
