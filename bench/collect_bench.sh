#!/usr/bin/env bash
# Wall time of a whole collection beside the least it can cost, decoding the
# same files once with libjpeg-turbo in one process, in the same run:
#   bench/collect_bench.sh [N] [BUILD_DIR]
# N photographs (default 120) of 2 to 5 megapixels are made from the
# photographs among Debian's plasma-workspace-wallpapers (installed when
# missing, as scripts/demo does): each a different crop, size, orientation
# and JPEG quality of one of them, with ImageMagick. They are collected by a
# release build's engine (collect_threads.cpp beside this script: the
# command-line collection with a chosen number of workers) and decoded by
# jpeg_decode_floor (jpeg_decode_floor.cpp beside it: files read into memory
# and decoded fully, nothing else), one worker against one thread and one
# worker per core against one thread per core. ROUNDS (default 3) rounds run
# floor and collection in turn (the machine may be shared): the medians and
# their ratios are printed (the goal is at most 1.5). Then the time per
# image of collections of 100 and 1,000 small pictures, which must not grow.
# Then the collection with the shipped feature selection (FeatureCS.tdb of
# the resource folder: the global colour and texture descriptors), against
# the same floor on one and on all cores (the goal is at most 2), and a
# second collection of the same files that reads every descriptor from the
# store (FEATURES=0 leaves this part out). Then (unless ORLIX_BENCH_STAGES=0)
# the collection with every analysis stage selected: the shipped features,
# the classifiers below the resource folder's Classifiers (two benchmark
# models when it has none), the cluster and the near-duplicate
# configurations, against the same floor (the goal is at most 2.5); the
# run's time table gives each stage's share.
# MEGAPIXELS=12 makes the photographs camera-size instead: 4000 x 3000 (every
# fourth one upright), each a different crop of a wallpaper photograph with
# its own grain, collected against the same floor (the goal is at most 1).
# CORES (default one per core) caps the threads of the second comparison.
# PHOTOS=FOLDER keeps the photographs in FOLDER and reuses them when it holds
# N of them already. BUILD_DIR (default build/collect-bench) gets a release
# build of the collector and the floor (JOBS compile jobs, default one per
# core). Needs cmake, ninja, c++, the Google Benchmark package (the benchmark
# build), ImageMagick's convert and libjpeg-turbo.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-120}
build=${2:-$top/build/collect-bench}
rounds=${ROUNDS:-3}
if ! [[ $count =~ ^[0-9]+$ ]] || ((count == 0)); then
  echo "collect_bench: N must be a positive number" >&2
  exit 2
fi
if ! [[ $rounds =~ ^[0-9]+$ ]] || ((rounds == 0)); then
  echo "collect_bench: ROUNDS must be a positive number" >&2
  exit 2
fi
for tool in cmake ninja c++ convert; do
  command -v "$tool" >/dev/null || { echo "collect_bench: $tool is missing" >&2; exit 1; }
done
cores=${CORES:-$(nproc)}
megapixels=${MEGAPIXELS:-}
if [ -n "$megapixels" ] && [ "$megapixels" != 12 ]; then
  echo "collect_bench: MEGAPIXELS must be 12 when given" >&2
  exit 2
fi
mkdir -p "$build"
build=$(cd "$build" && pwd)

wallpapers=/usr/share/wallpapers
if ! dpkg-query -W -f='${Status}' plasma-workspace-wallpapers 2>/dev/null | grep -q 'install ok installed'; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends plasma-workspace-wallpapers
fi
# The photographs among the wallpapers (the others are drawn), 2560 x 1600 each.
sources=()
for name in BytheWater ColdRipple ColorfulCups DarkestHour EveningGlow FallenLeaf Grey Kite OneStandsOut Path \
  summer_1am; do
  file=$wallpapers/$name/contents/images/2560x1600.jpg
  [ -f "$file" ] && sources+=("$(readlink -f "$file")")
done
((${#sources[@]} > 0)) || { echo "collect_bench: no photographs in $wallpapers" >&2; exit 1; }

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLIX_TESTS=OFF -DORLIX_BENCH=ON >/dev/null
ninja -C "$build" -j "${JOBS:-$cores}" orlix_collect_cli orlix_shell jpeg_decode_floor >/dev/null
library=$(find "$build" -maxdepth 1 -name 'libVKodranCol.*' | head -n 1)
[ -n "$library" ] || { echo "collect_bench: no collection library in $build" >&2; exit 1; }
resources=$build/share/orlix
floor=$build/bench/jpeg_decode_floor
driver=$build/collect_threads
if [ ! -x "$driver" ] || [ "$top/bench/collect_threads.cpp" -nt "$driver" ] || [ "$library" -nt "$driver" ]; then
  if [[ $library == *.so ]]; then
    c++ -std=c++20 -O2 -I"$top" "$top/bench/collect_threads.cpp" -o "$driver" \
      -L"$build" -lVKodranCol -Wl,-rpath,"$build" -pthread
  else
    c++ -std=c++20 -O2 -I"$top" "$top/bench/collect_threads.cpp" -o "$driver" \
      "$library" "$build/liborlix_analysis.a" "$build/liborlix_image.a" "$build/liborlix_tables.a" \
      "$build/liborlix_platform.a" -lutf8proc -ljpeg -lpng -ltiff -lz -pthread
  fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orlix-collect-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
photos=${PHOTOS:-$work/photos}

# timed COMMAND...: runs COMMAND (output to the files it redirects to) and
# prints its wall seconds and its processor seconds (user + system, every
# thread): the second varies less on a machine that others share.
timed() {
  local TIMEFORMAT='%R %U %S' times
  times=$({ time "$@" >/dev/null 2>&1; } 2>&1) || return 1
  awk '{ printf "%.3f %.3f", $1, $2 + $3 }' <<<"$times"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v c="$1" -v d="$2" 'BEGIN { printf "%.2f", c / d }'; }

# make_photographs FOLDER COUNT: COUNT camera-like JPEG files in FOLDER, one
# convert per core at a time. Photograph i is a crop of 80 to 100 % of the
# height of a wallpaper photograph, at 2, 3, 4 or 5 megapixels (4:3; every
# fourth one upright), mirrored every other pass over the wallpapers, saved
# at a quality of 85 to 95 in colour (grey ones too) with the chroma halved
# both ways, as cameras do.
# With MEGAPIXELS=12 every one is 4000 x 3000 with a grain of its own (a
# camera's noise, which the JPEG data of a real photograph carries).
make_photographs() {
  local folder=$1 n=$2 i running=0
  local -a widths=(1632 2048 2304 2592) heights=(1224 1536 1728 1944) grain=()
  [ "$megapixels" = 12 ] && widths=(4000 4000 4000 4000) heights=(3000 3000 3000 3000)
  mkdir -p "$folder"
  for ((i = 0; i < n; i++)); do
    local source=${sources[i % ${#sources[@]}]}
    local size=$(((i * 5 / 3) % 4))
    local width=${widths[size]} height=${heights[size]}
    local cropHeight=$((1600 * (80 + (i * 7) % 21) / 100))
    local cropWidth=$((cropHeight * 4 / 3))
    if ((i % 4 == 3)); then
      # Upright: a 3:4 crop.
      cropWidth=$((cropHeight * 3 / 4))
      local t=$width
      width=$height
      height=$t
    fi
    local x=$(((2560 - cropWidth) * ((i * 13) % 17) / 16))
    local y=$(((1600 - cropHeight) * ((i * 5) % 9) / 8))
    local mirror=()
    (((i / ${#sources[@]}) % 2 == 1)) && mirror=(-flop)
    [ "$megapixels" = 12 ] && grain=(-seed "$i" -attenuate 0.$((2 + i % 5)) +noise Gaussian)
    local out
    out=$folder/photo-$(printf '%05d' "$i").jpg
    convert "$source" -crop "${cropWidth}x${cropHeight}+${x}+${y}" +repage -resize "${width}x${height}!" \
      "${mirror[@]}" "${grain[@]}" -strip -type TrueColor -sampling-factor 2x2 -quality $((85 + (i * 3) % 11)) "$out" 2>>"$folder.log" &
    running=$((running + 1))
    if ((running >= cores)); then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
  local made
  made=$(find "$folder" -maxdepth 1 -name 'photo-*.jpg' | wc -l)
  ((made == n)) || { echo "collect_bench: made $made of $n photographs in $folder" >&2; exit 1; }
}

# make_pictures FOLDER COUNT: COUNT small pictures (160 to 480 pixels wide)
# in FOLDER, one convert per core at a time.
make_pictures() {
  local folder=$1 n=$2 i width height running=0
  mkdir -p "$folder"
  for ((i = 0; i < n; i++)); do
    width=$((160 + (i * 37) % 321))
    height=$((width * 3 / 4))
    ((i % 4 == 3)) && { local t=$width; width=$height; height=$t; }
    local out
    out=$folder/picture-$(printf '%05d' "$i").jpg
    case $((i % 3)) in
      0) convert -size "${width}x${height}" plasma:fractal -quality 90 "$out" & ;;
      1) convert -size "${width}x${height}" gradient:navy-orange -attenuate 0.6 +noise Gaussian -quality 90 "$out" & ;;
      2) convert -size "${width}x${height}" plasma:gold-teal -blur 0x2 -quality 90 "$out" & ;;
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

# collect FOLDER CATALOG THREADS COUNT: collects the COUNT JPEG files of
# FOLDER into a new CATALOG with THREADS workers; prints the wall and the
# processor seconds.
collect() {
  local times
  rm -rf "$2" "$2.out"
  times=$(timed sh -c 'exec "$@" >"$0" 2>&1' "$2.out" "$driver" "$resources" "$3" "$2" -1 1 1 0 "$1" jpg) ||
    { echo "collect_bench: the collection of $1 failed:" >&2; tail -n 20 "$2.out" >&2; exit 1; }
  grep -q "Cataloged $4 total files" "$2.out" ||
    { echo "collect_bench: the collection of $1 did not catalog all $4 files" >&2; tail -n 5 "$2.out" >&2; exit 1; }
  echo "$times"
}

# decode THREADS: the floor's wall and processor seconds over the
# photographs, timed as a collection is (the whole process).
decode() {
  timed "$floor" "$1" "$photos"/photo-*.jpg || { echo "collect_bench: jpeg_decode_floor failed" >&2; exit 1; }
}

# compare LABEL GOAL [NAME=VALUE ...]: ROUNDS rounds of floor and collection
# in turn (the collections with NAME=VALUE in their environment), one thread
# and then all cores; prints the medians of the wall and of the processor
# seconds and their ratios.
compare() {
  local label=$1 goal=$2 threads round f c
  shift 2
  for threads in 1 "$cores"; do
    local -a floorWall=() floorCpu=() wall=() cpu=()
    for ((round = 0; round < rounds; round++)); do
      read -r f c <<<"$(decode "$threads")"
      floorWall+=("$f")
      floorCpu+=("$c")
      # The store (STORE in the resource folder, the engine's working
      # folder) starts empty, so every picture is computed.
      rm -rf "$resources/STORE"
      read -r f c <<<"$(export "$@"; collect "$photos" "$work/catalog-$threads" "$threads" "$count")"
      wall+=("$f")
      cpu+=("$c")
    done
    local fw fc w c
    fw=$(median "${floorWall[@]}")
    fc=$(median "${floorCpu[@]}")
    w=$(median "${wall[@]}")
    c=$(median "${cpu[@]}")
    echo "$label, $threads thread(s): wall: floor ${fw} s [${floorWall[*]}], collection ${w} s [${wall[*]}]," \
      "ratio $(ratio "$w" "$fw") (goal at most $goal)"
    echo "$label, $threads thread(s): processor: floor ${fc} s, collection ${c} s, ratio $(ratio "$c" "$fc")"
  done
}

if [ "$megapixels" = 12 ]; then
  echo "== $count photographs of 12 megapixels, $cores cores, $rounds rounds"
  goal=1.0
else
  echo "== $count photographs of 2 to 5 megapixels, $cores cores, $rounds rounds"
  goal=1.5
fi
if [ "$(find "$photos" -maxdepth 1 -name 'photo-*.jpg' 2>/dev/null | wc -l)" != "$count" ]; then
  rm -rf "$photos"
  make_photographs "$photos" "$count"
fi
echo "JPEG bytes: $(du -sb "$photos" | cut -f1) ($(du -sh "$photos" | cut -f1)); megapixels in all:" \
  "$("$floor" 1 "$photos"/photo-*.jpg | cut -d' ' -f3)"
# The page cache holds the files for both readers: read them once first.
cat "$photos"/photo-*.jpg >/dev/null

compare "collection" "$goal" ORLIX_BENCH_FEATURES=0
echo "time table of the last collection on all cores:"
sed -n '/PROCESSING TIME STATISTICS/,$p' "$work/catalog-$cores/log.txt"

for small in 100 1000; do
  make_pictures "$work/small-$small" "$small"
  wall=$(collect "$work/small-$small" "$work/catalog-small-$small" "$cores" "$small" | cut -d' ' -f1)
  echo "== $small small pictures: ${wall} s, $(awk -v w="$wall" -v n="$small" 'BEGIN { printf "%.2f", w * 1000 / n }') ms per picture"
done

[ "${FEATURES:-1}" = 0 ] && exit 0
echo "== features: $count photographs, the shipped selection"
compare "collection with features" 2 ORLIX_BENCH_FEATURES=1
grep -q "computed for $count" "$work/catalog-$cores/log.txt" ||
  { echo "collect_bench: the feature collection did not compute $count pictures" >&2; exit 1; }
wall=$(ORLIX_BENCH_FEATURES=1 collect "$photos" "$work/catalog-features-again" "$cores" "$count" | cut -d' ' -f1)
grep -o "Descriptors read from the store for [0-9]* images, computed for [0-9]*" "$work/catalog-features-again/log.txt"
echo "second collection with features, $cores threads, from the store: ${wall} s"
rm -rf "$resources/STORE"

if [ "${ORLIX_BENCH_STAGES:-1}" = 1 ]; then
  echo "== every stage: $count photographs, features, classifiers, clusters, near-duplicates"
  bench_models=0
  [ -d "$resources/Classifiers/bench" ] || bench_models=1
  compare "collection with every stage" 2.5 ORLIX_BENCH_FEATURES=1 ORLIX_BENCH_STAGES=1
  grep -E "^(Done\. Evaluated|Got [0-9]+ vectors)" "$work/catalog-$cores/log.txt" || true
  echo "time table of the last collection with every stage on all cores:"
  sed -n '/PROCESSING TIME STATISTICS/,$p' "$work/catalog-$cores/log.txt"
  ((bench_models)) && rm -rf "$resources/Classifiers/bench"
  rm -rf "$resources/STORE"
fi
