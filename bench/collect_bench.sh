#!/usr/bin/env bash
# Wall time of a whole collection beside the time djpeg needs just to decode
# the same files, both on all cores and in the same run:
#   bench/collect_bench.sh [N] [BUILD_DIR]
# N photographs of 2 to 8 megapixels (default 200) are made with ImageMagick
# (plasma, gradients and noise, so that the JPEG sizes are those of real
# photographs), collected by a release build's engine with one worker thread
# per core (collect_threads.cpp beside this script; orlix-collect itself always
# runs one), and decoded by djpeg in parallel (xargs -P) to /dev/null. Prints
# both times and their ratio (the goal is at most 1.5), then the time per
# image of collections of 100 and 1,000 small pictures, which must not grow.
# Then the collection with the shipped feature selection (FeatureCS.tdb of
# the resource folder: the global colour and texture descriptors), on one
# worker against djpeg on one process and on all cores against djpeg on all
# cores (the goal is at most 2), and a second collection of the same files
# that reads every descriptor from the store. Then (unless ORLIX_BENCH_STAGES=0)
# the collection with every analysis stage selected: the shipped features,
# the classifiers below the resource folder's Classifiers (two benchmark
# models when it has none), the cluster and the near-duplicate
# configurations; the goal is at most 2.5 times the decode, and the run's
# time table gives each stage's share.
# BUILD_DIR (default build/collect-bench) gets a release build of the
# collector (JOBS compile jobs, default one per core). Needs cmake, ninja,
# c++, ImageMagick's convert and identify, and djpeg.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-200}
build=${2:-$top/build/collect-bench}
if ! [[ $count =~ ^[0-9]+$ ]] || ((count == 0)); then
  echo "collect_bench: N must be a positive number" >&2
  exit 2
fi
for tool in cmake ninja c++ convert djpeg xargs; do
  command -v "$tool" >/dev/null || { echo "collect_bench: $tool is missing" >&2; exit 1; }
done
cores=$(nproc)

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLIX_TESTS=OFF >/dev/null
ninja -C "$build" -j "${JOBS:-$cores}" orlix_collect_cli orlix_shell >/dev/null
library=$(find "$build" -maxdepth 1 -name 'libVKodranCol.*' | head -n 1)
[ -n "$library" ] || { echo "collect_bench: no collection library in $build" >&2; exit 1; }
resources=$build/share/orlix
driver=$build/collect_threads
if [ ! -x "$driver" ] || [ "$top/bench/collect_threads.cpp" -nt "$driver" ] || [ "$library" -nt "$driver" ]; then
  if [[ $library == *.so ]]; then
    c++ -std=c++20 -O2 -I"$top" "$top/bench/collect_threads.cpp" -o "$driver" \
      -L"$build" -lVKodranCol -Wl,-rpath,"$build" -pthread
  else
    c++ -std=c++20 -O2 -I"$top" "$top/bench/collect_threads.cpp" -o "$driver" \
      "$library" "$build/liborlix_image.a" "$build/liborlix_tables.a" "$build/liborlix_platform.a" -pthread
  fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orlix-collect-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# make_pictures FOLDER COUNT SMALL: COUNT pictures in FOLDER, one convert
# per core at a time; the sizes (2 to 8 megapixels, or 160 to 480 pixels
# wide when SMALL is 1) and the kinds of picture vary with the number.
make_pictures() {
  local folder=$1 n=$2 small=$3 i width height megapixels running=0
  mkdir -p "$folder"
  for ((i = 0; i < n; i++)); do
    if [ "$small" = 1 ]; then
      width=$((160 + (i * 37) % 321))
    else
      # 2, 3 ... 8 megapixels at 4:3 (1632x1224 ... 3264x2448).
      megapixels=$((2 + (i * 5) % 7))
      width=$(awk -v m="$megapixels" 'BEGIN { printf "%d", int(sqrt(m * 1000000 * 4 / 3) / 16) * 16 }')
    fi
    height=$((width * 3 / 4))
    # Every fourth one stands upright.
    ((i % 4 == 3)) && { local t=$width; width=$height; height=$t; }
    local out
    out=$folder/photo-$(printf '%05d' "$i").jpg
    case $((i % 3)) in
      0) convert -size "${width}x${height}" plasma:fractal -attenuate 0.3 +noise Gaussian -quality 90 "$out" & ;;
      1) convert -size "${width}x${height}" gradient:navy-orange -attenuate 0.6 +noise Gaussian -quality 90 "$out" & ;;
      2) convert -size "${width}x${height}" plasma:gold-teal -blur 0x2 -attenuate 0.2 +noise Poisson -quality 90 "$out" & ;;
    esac
    running=$((running + 1))
    if ((running >= cores)); then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
  local made
  made=$(find "$folder" -name '*.jpg' | wc -l)
  ((made == n)) || { echo "collect_bench: made $made of $n pictures in $folder" >&2; exit 1; }
}

# collect FOLDER CATALOG [THREADS]: collects the JPEG files of FOLDER with
# THREADS workers (one per core by default); prints the wall time in seconds.
collect() {
  local start end
  start=$(now)
  "$driver" "$resources" "${3:-$cores}" "$2" -1 1 1 0 "$1" jpg >"$2.out" 2>&1 ||
    { echo "collect_bench: the collection of $1 failed:" >&2; tail -n 20 "$2.out" >&2; exit 1; }
  end=$(now)
  seconds_between "$start" "$end"
}

echo "== $count photographs of 2 to 8 megapixels, $cores cores"
make_pictures "$work/photos" "$count" 0
echo "JPEG bytes: $(du -sb "$work/photos" | cut -f1) ($(du -sh "$work/photos" | cut -f1))"
pixels=$(find "$work/photos" -name '*.jpg' -print0 | xargs -0 -n 1 identify -format '%w %h\n' 2>/dev/null |
  awk '{ p += $1 * $2 } END { printf "%.1f", p / 1e6 }' || echo "?")
echo "megapixels in all: $pixels"

# The page cache holds the files for both readers: read them once first.
cat "$work"/photos/*.jpg >/dev/null
# djpeg decodes one file per call.
start=$(now)
find "$work/photos" -name '*.jpg' -print0 | xargs -0 -P "$cores" -n 1 djpeg -outfile /dev/null
decode=$(seconds_between "$start" "$(now)")
collection=$(collect "$work/photos" "$work/catalog")
grep -q "Cataloged $count total files" "$work/catalog.out" ||
  { echo "collect_bench: the collection did not catalog all $count files" >&2; tail -n 5 "$work/catalog.out" >&2; exit 1; }
echo "djpeg -P $cores, decode only:  ${decode} s"
echo "collection, $cores threads:     ${collection} s"
echo "ratio (goal at most 1.5):     $(awk -v c="$collection" -v d="$decode" 'BEGIN { printf "%.2f", c / d }')"
echo "time table of the collection:"
sed -n '/PROCESSING TIME STATISTICS/,$p' "$work/catalog/log.txt"

for small in 100 1000; do
  make_pictures "$work/small-$small" "$small" 1
  wall=$(collect "$work/small-$small" "$work/catalog-$small")
  echo "== $small small pictures: ${wall} s, $(awk -v w="$wall" -v n="$small" 'BEGIN { printf "%.2f", w * 1000 / n }') ms per picture"
done

echo "== features: $count photographs, the shipped selection"
start=$(now)
find "$work/photos" -name '*.jpg' -print0 | xargs -0 -P 1 -n 1 djpeg -outfile /dev/null
decode1=$(seconds_between "$start" "$(now)")
for threads in 1 "$cores"; do
  floor=$decode
  ((threads == 1)) && floor=$decode1
  # The store (STORE in the resource folder, the engine's working folder)
  # starts empty, so every picture is computed.
  rm -rf "$work/catalog-features" "$work/catalog-features.out" "$resources/STORE"
  wall=$(ORLIX_BENCH_FEATURES=1 collect "$work/photos" "$work/catalog-features" "$threads")
  grep -q "computed for $count" "$work/catalog-features/log.txt" ||
    { echo "collect_bench: the feature collection did not compute $count pictures" >&2; exit 1; }
  echo "collection with features, $threads threads: ${wall} s; djpeg -P $threads: ${floor} s;" \
    "ratio (goal at most 2): $(awk -v c="$wall" -v d="$floor" 'BEGIN { printf "%.2f", c / d }')"
done
wall=$(ORLIX_BENCH_FEATURES=1 collect "$work/photos" "$work/catalog-features-again")
grep -o "Descriptors read from the store for [0-9]* images, computed for [0-9]*" "$work/catalog-features-again/log.txt"
echo "second collection with features, $cores threads, from the store: ${wall} s"
rm -rf "$resources/STORE"

if [ "${ORLIX_BENCH_STAGES:-1}" = 1 ]; then
  echo "== every stage: $count photographs, features, classifiers, clusters, near-duplicates"
  rm -rf "$resources/STORE"
  bench_models=0
  [ -d "$resources/Classifiers/bench" ] || bench_models=1
  wall=$(ORLIX_BENCH_FEATURES=1 ORLIX_BENCH_STAGES=1 collect "$work/photos" "$work/catalog-stages")
  grep -q "Cataloged $count total files" "$work/catalog-stages.out" ||
    { echo "collect_bench: the collection with every stage did not catalog all $count files" >&2; exit 1; }
  echo "collection with every stage, $cores threads: ${wall} s; djpeg -P $cores: ${decode} s;" \
    "ratio (goal at most 2.5): $(awk -v c="$wall" -v d="$decode" 'BEGIN { printf "%.2f", c / d }')"
  grep -E "^(Done\. Evaluated|Got [0-9]+ vectors)" "$work/catalog-stages/log.txt" || true
  sed -n '/PROCESSING TIME STATISTICS/,$p' "$work/catalog-stages/log.txt"
  ((bench_models)) && rm -rf "$resources/Classifiers/bench"
  rm -rf "$resources/STORE"
fi
