#!/usr/bin/env bash
# Wall time of the runs that change a catalog, with two release builds side
# by side in the same rounds (the machine may be shared):
#   bench/change_runs_bench.sh BUILD_A BUILD_B [N]
# Each build is a release build of the collector (cmake -DCMAKE_BUILD_TYPE=
# Release, target orlix_collect_cli) of its own source tree; collect_threads
# (bench/collect_threads.cpp of that tree) is compiled beside its library.
# N pictures (default 1000) of 320 to 640 pixels are made with ImageMagick.
# Per build and round: a first collection of the N pictures (not timed), a
# re-processing run of that catalog that extracts its features again, then
# an append of N pictures more. ROUNDS (default 3) rounds; the medians and
# B / A are printed. THREADS (default 1) is the number of workers of each run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 BUILD_A BUILD_B [N]" >&2; exit 2; }
builds=("$(cd "$1" && pwd)" "$(cd "$2" && pwd)")
count=${3:-1000}
rounds=${ROUNDS:-3}
threads=${THREADS:-1}
command -v convert >/dev/null || { echo "change_runs_bench: convert is missing" >&2; exit 1; }

for build in "${builds[@]}"; do
  source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
  driver=$build/collect_threads
  # Made again when its source or the library it was built against changed:
  # the library's records would otherwise be read with an older layout.
  if [ ! -x "$driver" ] || [ "$source_dir/bench/collect_threads.cpp" -nt "$driver" ] ||
    [ "$build/libVKodranCol.so" -nt "$driver" ]; then
    c++ -std=c++20 -O2 -I"$source_dir" "$source_dir/bench/collect_threads.cpp" -o "$driver" \
      -L"$build" -lVKodranCol -Wl,-rpath,"$build" -pthread
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/orlix-change-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Two sets of N different pictures: crops of one drawn picture at varied
# sizes and qualities (a JPEG source: it decodes fast), several at a time.
convert -size 1600x1200 plasma:fractal -seed 7 -quality 95 "$work/base.jpg"
for set in first second; do
  mkdir -p "$work/$set"
  shift_x=0
  [ "$set" = second ] && shift_x=13
  for ((i = 0; i < count; i++)); do
    w=$((320 + (i * 37) % 320))
    h=$((240 + (i * 53) % 240))
    x=$(((i * 97 + shift_x) % (1600 - w)))
    y=$(((i * 61) % (1200 - h)))
    echo "$work/base.jpg[${w}x${h}+${x}+${y}] $((70 + i % 25)) $work/$set/p$i.jpg"
  done | xargs -P "$(nproc)" -n 3 sh -c 'convert "$0" -quality "$1" "$2"'
done

# seconds COMMAND...: the wall seconds of COMMAND.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

declare -A times
for ((round = 0; round < rounds; round++)); do
  echo "round $((round + 1)): load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  for b in 0 1; do
    build=${builds[$b]}
    catalog=$work/catalog-$b
    tree=$work/tree-$b
    rm -rf "$catalog" "$tree"
    mkdir -p "$tree"
    cp -r "$work/first" "$tree/first"
    run() {
      ORLIX_BENCH_MODE=$1 ORLIX_BENCH_FEATURES=1 "$build/collect_threads" "$build/share/orlix" "$threads" "$catalog" -1 1 1 0 \
        "$tree" jpg
    }
    run first >/dev/null 2>&1
    times[reprocess,$b]+="$(seconds run reprocess) "
    cp -r "$work/second" "$tree/second"
    times[append,$b]+="$(seconds run append) "
  done
done
for kind in reprocess append; do
  # shellcheck disable=SC2086
  a=$(median ${times[$kind,0]})
  # shellcheck disable=SC2086
  b=$(median ${times[$kind,1]})
  printf '%-10s A %8.2f s   B %8.2f s   B / A %.3f   (A: %s; B: %s)\n' "$kind" "$a" "$b" "$(echo "$b / $a" | bc -l)" \
    "${times[$kind,0]}" "${times[$kind,1]}"
done
