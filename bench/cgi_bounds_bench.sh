#!/usr/bin/env bash
# Requests per second through lighttpd under 8 clients (wrk -t 2 -c 8) of an
# earlier tree's search program and server configuration (OLD) beside this
# tree's (NEW), in the same run, on one synthetic catalog each: the bounds a
# served catalog keeps (sessions trimmed by use, the stored-list budgets,
# folders reached without following links, engine tables refused by the
# server) must not cost the pages their speed.
#   - the first visit (no session id: a new session each request);
#   - the same with a session folder past its budget, as a flood leaves it
#     (17,000 sessions of one request each, 68 MB): every check of the
#     budget then reads the session files and removes a quarter;
#   - an item page (OP=50 of the middle item, also without a session id);
#   - a picture under the documents path (a static file, through the
#     server's conditions on that path).
# Each is measured OLD, NEW, OLD, NEW ... (ROUNDS times, 2 by default), and
# the best run of each counts. Goal: NEW at least 0.95 times OLD on every
# line.
#   bench/cgi_bounds_bench.sh OLD_TOP [OLD_BUILD] [NEW_BUILD] [SECONDS] [SIZE]
# OLD_TOP is the earlier source tree (e.g. `git archive main | tar -x -C
# DIR`); the builds are release builds holding bin/Skelda06.exe and the
# table library (default OLD_TOP/build/release and build/release).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 OLD_TOP [OLD_BUILD] [NEW_BUILD] [SECONDS] [SIZE]" >&2; exit 2; }
old_top=$(cd "$1" && pwd)
old_build=$(cd "${2:-$old_top/build/release}" && pwd)
new_build=$(cd "${3:-$top/build/release}" && pwd)
seconds=${4:-5}
size=${5:-100000}
new_top=$top
for b in "$old_build" "$new_build"; do
  for file in bin/Skelda06.exe liborlix_tables.a liborlix_platform.a; do
    [ -e "$b/$file" ] || { echo "cgi_bounds_bench: no $b/$file" >&2; exit 1; }
  done
done
. "$top/bench/cgi_bench_common.sh"
build=$new_build
build_spine_writer

# fill_sessions DIR COUNT MODE: COUNT session files of 4 KB that one request
# each made, just now, with the permissions that program gives a session used
# once (the newer program keeps a session used once read-only, 0400).
fill_sessions() {
  local sessions
  sessions=$(sed -n 's/\r$//; s/^SESSION_DIR=//p' "$1/cgi-bin/vars.txt" | head -n 1)
  python3 - "$1/cgi-bin/$sessions" "$2" "$3" <<'FILL'
import os, sys, time
folder, count, mode = sys.argv[1], int(sys.argv[2]), int(sys.argv[3], 8)
text = ("Created=%d\nH=50\n" % time.time()).ljust(4000, "\n")
for i in range(count):
    path = os.path.join(folder, "Skelda06.exe_S%d.sess" % (10**20 + i))
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)
FILL
}

declare -A best
for round in $(seq "${ROUNDS:-2}"); do
  for side in old new; do
    if [ "$side" = old ]; then top=$old_top build=$old_build; else top=$new_top build=$new_build; fi
    serve_script=$top/scripts/serve
    catalog=$work/catalog-$side
    [ -d "$catalog" ] || {
      make_spine_catalog "$catalog" "$size"
      mkdir -p "$catalog/docs/icons/0" && head -c 4096 /dev/urandom >"$catalog/docs/icons/0/0.jpg"
    }
    for page in "first visit|Skelda06.exe" "full sessions|Skelda06.exe" \
      "item page|Skelda06.exe?OP=50&ID=$((size / 2))" "picture|/Quillory/icons/0/0.jpg"; do
      name=${page%%|*}
      empty_request_state "$catalog"
      [ "$name" = "full sessions" ] && fill_sessions "$catalog" 17000 "$([ "$side" = old ] && echo 644 || echo 400)"
      measure "$side $name, round $round" "$catalog" "${page#*|}"
      key="$side|$name"
      awk -v r="$rate" -v b="${best[$key]:-0}" 'BEGIN { exit !(r > b) }' && best[$key]=$rate
    done
  done
done
top=$new_top

echo "best of ${ROUNDS:-2} runs, requests/s (wrk -t 2 -c 8 -d ${seconds}s, $size items); goal NEW/OLD >= 0.95:"
for name in "first visit" "full sessions" "item page" "picture"; do
  printf '  %-14s old %10s  new %10s  new/old %s\n' "$name" "${best[old|$name]}" "${best[new|$name]}" \
    "$(ratio "${best[new|$name]}" "${best[old|$name]}")"
done
