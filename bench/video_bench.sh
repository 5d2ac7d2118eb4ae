#!/usr/bin/env bash
# Wall time of collecting a folder that holds one video (2 minutes, 1280x720,
# 25 frames/s, testsrc2 with three scene changes) beside ffmpeg alone writing
# the same frames with the same argument vector in the same run: the ratio is
# what the collection costs around the frame extraction (goal: at most 1.2).
#   bench/video_bench.sh [BUILD_DIR]
# BUILD_DIR is a release build (default build/release: cmake -S . -B
# build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLIX_TESTS=OFF && ninja
# -C build/release) holding bin/orlix-collect, libVKodranCol.so and
# share/orlix. Needs ffmpeg (with libx264) and c++.
#
# The command line of orlix-collect fills only the image extension list, so
# it is run once to show what it makes of the folder, and the timed collection
# runs through the library's record entry with "mp4" as the video extension
# list (bench/video_collect_driver.cpp), everything else as the command
# line's defaults.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
for tool in ffmpeg c++ md5sum; do
  command -v "$tool" >/dev/null || { echo "video_bench: $tool is missing" >&2; exit 1; }
done
for file in bin/orlix-collect libVKodranCol.so share/orlix/SHELL; do
  [ -e "$build/$file" ] || { echo "video_bench: no $build/$file" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/orlix-video-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
# count_frames DIR: the numbered frame files below DIR (0 without DIR).
count_frames() {
  [ -d "$1" ] || { echo 0; return; }
  find "$1" -name '[0-9][0-9][0-9][0-9][0-9][0-9].jpg' | wc -l
}
# frame_digests DIR: the digests of the numbered frames below DIR, by name.
frame_digests() {
  find "$1" -name '[0-9][0-9][0-9][0-9][0-9][0-9].jpg' -printf '%f %p\n' | sort |
    while read -r _ path; do md5sum <"$path"; done
}

mkdir -p "$work/videos"
video=$work/videos/clip.mp4
# Four 30-second segments of 1280x720 at 25 frames/s joined end to end: the
# test pattern, the same pattern in other colours, colour bars, the pattern
# negated.
started=$(now)
ffmpeg -nostdin -v error -y \
  -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=30" \
  -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=30,hue=h=120:s=2" \
  -f lavfi -i "smptehdbars=size=1280x720:rate=25:duration=30" \
  -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=30,negate" \
  -filter_complex "[0:v][1:v][2:v][3:v]concat=n=4:v=1:a=0,format=yuv420p[v]" -map "[v]" \
  -c:v libx264 -preset veryfast -crf 23 "$video"
echo "video: $(seconds "$started" "$(now)") s to generate $(du -h "$video" | cut -f1) ($video)"

c++ -std=c++20 -O2 -I"$top" "$top/bench/video_collect_driver.cpp" -L"$build" -lVKodranCol \
  -Wl,-rpath,"$build" -o "$work/video_collect_driver"

# 1. The command line, asked for "mp4": the name goes to the image list.
started=$(now)
cli_status=0
"$build/bin/orlix-collect" "$work/catalog-cli" -1 1 1 0 "$work/videos" mp4 >"$work/cli.out" 2>&1 || cli_status=$?
cli_time=$(seconds "$started" "$(now)")
cli_frames=$(count_frames "$work/catalog-cli/docs/keyframes")
cli_found=$(grep -rhoE 'FOUND [0-9]+ (images|videos)' "$work/catalog-cli" "$work/cli.out" 2>/dev/null | sort -u |
  paste -sd, - || true)

# 2. The collection with "mp4" as its video extension.
started=$(now)
lib_status=0
"$work/video_collect_driver" collect "$build/share/orlix" "$work/catalog" "$work/videos" mp4 \
  >"$work/lib.out" 2>&1 || lib_status=$?
lib_time=$(seconds "$started" "$(now)")
lib_frames=$(count_frames "$work/catalog/docs/keyframes")

# 3. ffmpeg alone, with the argument vector of the collection's frame stage.
mkdir -p "$work/frames"
mapfile -t args < <("$work/video_collect_driver" args "$video" "$work/frames")
started=$(now)
ffmpeg_status=0
"${args[@]}" </dev/null >"$work/ffmpeg.out" 2>&1 || ffmpeg_status=$?
ffmpeg_time=$(seconds "$started" "$(now)")
ffmpeg_frames=$(count_frames "$work/frames")

same=no
if [ "$lib_frames" -gt 0 ] &&
  [ "$(frame_digests "$work/catalog/docs/keyframes")" = "$(frame_digests "$work/frames")" ]; then
  same=yes
fi

echo "ffmpeg arguments: ${args[*]}"
printf '%-44s %8s s  status %-3s frames %s\n' \
  "orlix-collect (command line, ext mp4)" "$cli_time" "$cli_status" "$cli_frames" \
  "collection (library entry, video ext mp4)" "$lib_time" "$lib_status" "$lib_frames" \
  "ffmpeg alone" "$ffmpeg_time" "$ffmpeg_status" "$ffmpeg_frames"
echo "command line found: ${cli_found:-nothing}"
echo "frames of the collection identical to ffmpeg's: $same"
awk -v c="$lib_time" -v f="$ffmpeg_time" \
  'BEGIN { if (f > 0) printf "ratio collection / ffmpeg: %.2fx (goal <= 1.2x)\n", c / f }'
if [ "$lib_status" -ne 0 ] || [ "$lib_frames" -eq 0 ]; then
  echo "video_bench: the collection extracted no frame; its output:" >&2
  tail -n 20 "$work/lib.out" >&2
  exit 1
fi
