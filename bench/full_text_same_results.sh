#!/usr/bin/env bash
# Whether two full-text search commands write the same result files, byte
# for byte, over every catalog below a folder:
#   bench/full_text_same_results.sh WORK NEW OLD [QUERY ...]
# WORK holds catalogs as bench/full_text_compare.sh writes them (WORK=<folder>
# keeps them), each searched in its cgi-bin folder as the search program
# runs the command ("textsearch QUERY OUTPUT"). Without queries it asks a
# list made of the bench catalogs' words: folder, file and video names and
# their parts, the catalog's own folders, extensions, exclusions and words
# in no item. Prints each difference and a count; exits 1 on any.
set -euo pipefail
if [[ $# -lt 3 ]]; then
  echo "usage: $0 WORK NEW OLD [QUERY ...]" >&2
  exit 2
fi
work=$(cd "$1" && pwd)
new=$(realpath "$2")
old=$(realpath "$3")
shift 3
queries=("$@")
if [[ ${#queries[@]} -eq 0 ]]; then
  queries=(zebra img img_777 img_100 img_0 herbst herbst_31 HERBST herbst_7 f1 f3 photos clip clip_3 clip_29
    mp4 avi mpg jpg keyframes docs cgi bin 000001 000003 Herbst_Wanderung Wanderung Kalterer Sonnenuntergang
    Teil_31 Reise zweitausendeinundzwanzig Gardasee -herbst -clip "herbst -clip" "clip -herbst"
    "herbst img_777 -f1" "not herbst" "photos herbst" "herbst_31 clip" "herbst 31" "\"herbst 31\""
    "clip_3 mp4" café über "Weinbergen Teil" -zebra "img -img")
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
compared=0
differ=0
for files in "$work"/*/cgi-bin/db/files_2.bdb; do
  cgi=$(dirname "$(dirname "$files")")
  for query in "${queries[@]}"; do
    (cd "$cgi" && "$new" "$query" "$out/new.bdb" >/dev/null && "$old" "$query" "$out/old.bdb" >/dev/null)
    compared=$((compared + 1))
    if ! cmp -s "$out/new.bdb" "$out/old.bdb"; then
      echo "differs: ${cgi#"$work"/} \"$query\""
      differ=$((differ + 1))
    fi
  done
done
echo "$compared result files compared, $differ differ"
[[ $differ -eq 0 ]]
