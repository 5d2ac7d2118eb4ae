#!/usr/bin/env bash
# The near-duplicate stage's time per picture and its recall of plainly
# scaled copies at growing collection sizes, in one run:
#   bench/near_duplicates_bench.sh [THREADS] [BUILD_DIR]
# near_duplicates_scale (beside this script) makes 2,000, 20,000 and 100,000
# small pictures in memory, 8 % of them copies of others resized to 50 to
# 90 %, and runs the stage over their thumbnail vectors on THREADS threads
# (default 4). The goals: the time per picture grows at most 1.5 times from
# 20,000 to 100,000 pictures, and the recall is the same at every size.
# COUNTS="..." replaces the sizes. PEER=<a near_duplicates_scale built from
# another tree> runs that one too, size by size after this tree's, so that
# both sides share the machine's load. BUILD_DIR (default
# build/collect-bench) gets a release build (JOBS compile jobs, default 4).
# Needs cmake, ninja, c++ and the Google Benchmark package (the benchmark
# build).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
threads=${1:-4}
build=${2:-$top/build/collect-bench}
if ! [[ $threads =~ ^[0-9]+$ ]] || ((threads == 0)); then
  echo "near_duplicates_bench: THREADS must be a positive number" >&2
  exit 2
fi
peer=${PEER:-}
if [[ -n $peer && ! -x $peer ]]; then
  echo "near_duplicates_bench: PEER must name a near_duplicates_scale program" >&2
  exit 2
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLIX_TESTS=OFF -DORLIX_BENCH=ON >/dev/null
ninja -C "$build" -j "${JOBS:-4}" near_duplicates_scale >/dev/null
read -r -a counts <<<"${COUNTS:-2000 20000 100000}"
this=""
other=""
for count in "${counts[@]}"; do
  line=$("$build/bench/near_duplicates_scale" "$threads" "$count")
  echo "this tree: $line"
  this+="$line"$'\n'
  if [[ -n $peer ]]; then
    line=$("$peer" "$threads" "$count")
    echo "peer:      $line"
    other+="$line"$'\n'
  fi
done
# Growth of the time per picture from the second size to the last.
summary() {
  awk -v side="$1" 'NF { ++n; ms[n] = $5; recall[n] = $13; if (recall[n] != recall[1]) differs = 1 }
    END { if (n >= 3) printf "%s: time per picture from the second size to the last: %.2fx (goal at most 1.5)\n", side, ms[n] / ms[2];
          printf "%s: recall %s\n", side, differs ? "differs between sizes" : "the same at every size" }'
}
summary "this tree" <<<"$this"
if [[ -n $peer ]]; then summary "peer" <<<"$other"; fi
