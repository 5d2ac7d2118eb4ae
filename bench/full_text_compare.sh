#!/usr/bin/env bash
# The full-text search command of this tree against that of an earlier
# commit (OLD, default 77971a8, the last before the search read the shot
# table), in one run over the same catalogs:
#   bench/full_text_compare.sh [BUILD_DIR]
# Builds this tree's textsearch, search program and full_text_compare
# (bench/, beside this script) as a release build in BUILD_DIR (default
# build/release), and the old commit's textsearch and search program from a
# temporary git worktree, removed afterwards (OLD_BUILD=<a build folder of
# the old tree> reuses one: its bin/textsearch and bin/Skelda06.exe).
# full_text_compare then writes catalogs of every shape users have (one,
# two, ten and a hundred pictures a folder; 5,000 and 20,000 folders; ten
# folders deep; videos among the pictures; a small catalog of short videos
# and pictures in folders of one to five), each under short and long
# folder names, with the collection's own table writers, and times whole
# runs of both programs, query by query, 11 times each, on one processor
# (medians of processor time, and of peak memory), and whole requests of
# the search program for a folder word on the catalog of 20,000 folders.
# Timing whole programs the way the search program runs them holds every
# cost a query pays: the program's start, the tables it opens and reads.
# The goals: now / old <= 1.0 for every query, long / short <= 1.3, peak
# memory at most old's + 2 MB; a folder word on 20,000 folders at most half
# of old's, as a command and as a request.
# WORK=<folder> keeps the catalogs there (default: a temporary folder,
# removed); SHAPES="flat-1x20000 deep-2x2000" picks shapes by name and
# RUNS=11 sets the runs. bench/full_text_same_results.sh then compares the
# result files of two commands over the catalogs kept in WORK. Needs cmake,
# ninja, c++, git and the Google Benchmark package; the catalogs take about
# 1.5 GB of disk.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/release}
old=${OLD:-77971a8}
jobs=${JOBS:-4}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLIX_TESTS=OFF -DORLIX_BENCH=ON >/dev/null
ninja -C "$build" -j "$jobs" orlix_textsearch Skelda06 full_text_compare >/dev/null

scratch=$(mktemp -d)
cleanup() {
  if [[ -d $scratch/src ]]; then git -C "$top" worktree remove --force "$scratch/src" || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
old_build=${OLD_BUILD:-}
if [[ -z $old_build ]]; then
  git -C "$top" worktree add --detach "$scratch/src" "$old" >/dev/null 2>&1
  old_build=$scratch/build
  cmake -S "$scratch/src" -B "$old_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLIX_TESTS=OFF >/dev/null
  ninja -C "$old_build" -j "$jobs" orlix_textsearch Skelda06 >/dev/null
fi
work=${WORK:-$scratch/catalogs}
mkdir -p "$work"
echo "now: $(git -C "$top" rev-parse --short HEAD), old: $old"
"$build/bench/full_text_compare" "$work" "$build/bin/textsearch" "$old_build/bin/textsearch" \
  "$top/templates/cgi-bin" "$build/bin/Skelda06.exe" "$old_build/bin/Skelda06.exe"
