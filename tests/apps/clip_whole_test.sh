#!/usr/bin/env bash
# Videos without a positive Duration play their whole file, picture and sound alike, both
# with a file of their own and from the show's clip list: kelshow render shows frames late
# in the clip (it is not frozen on its first frame) and kelshow mix gives its sound for the
# clip's whole length and no longer.
set -u
bin=$1
tmp=$(mktemp -d)
trap '[ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v ffmpeg >/dev/null || { echo "skipped: no ffmpeg to add a sound track"; exit 0; }

# A clip of 2 s (50 frames at 25 fps, each showing its number as stripes) with a 440 Hz
# sound track of the same length.
"$bin/write_video_fixtures" --clip "$tmp/picture.mp4" 160 120 50 || fail "cannot write the clip"
ffmpeg -hide_banner -loglevel error -y -i "$tmp/picture.mp4" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" -c:v copy -c:a aac -ac 2 -shortest \
  "$tmp/clip.mp4" || fail "cannot add the sound track"

# The frame number shown: the stripes are light for its set bits (32 pixels a bit).
shown() {
  local bit g n=0
  for bit in 0 1 2 3 4 5; do
    g=$("$bin/kelshow" decode "$1" --pixel "$((bit * 32 + 16)),120" | awk '{print $3}')
    [ "$g" -gt 170 ] && n=$((n | (1 << bit)))
  done
  echo $n
}
# peaks WAV: the largest left sample of each 100 ms of a 44 100 Hz stereo WAV, one a line.
peaks() {
  od -An -v -td2 -w4 -j 44 "$1" |
    awk '{ v = $1 < 0 ? -$1 : $1; w = int((NR - 1) / 4410); if (v > m[w]) m[w] = v; if (w > n) n = w }
      END { for (i = 0; i <= n; i++) print m[i] + 0 }'
}

main='[Main]\nopt_slidescount=1\nopt_repeat=close\nopt_scr_width=320\nopt_scr_height=240\nopt_synchpos1=4000\n'
list='object VideoBoss:tracks\n  object c:VideoClip\n    ClipGUID={clip}\n    FileName=clip.mp4\n%s  end\nend\n'
music='object m:music\nend\n'
# kind | the Duration key (empty: none)
cases=(
  "own|"
  "own|Duration=0"
  "list|"
  "list|Duration=0"
)
for c in "${cases[@]}"; do
  kind=${c%%|*}
  key=${c#*|}
  name="$kind${key:+ $key}"
  dir="$tmp/$kind${key:+-0}"
  mkdir "$dir"
  cp "$tmp/clip.mp4" "$dir/"
  line=${key:+"    $key\\n"}
  if [ "$kind" = own ]; then
    printf "$main$music[Slide1]\nobject v:Video\n  FileName=clip.mp4\n${key:+  $key\\n}end\n" > "$dir/show.kel"
  else
    printf -v clips "$list" "$line"
    printf "$main$clips$music[Slide1]\nobject v:Video\n  ClipGUID={clip}\nend\n" > "$dir/show.kel"
  fi

  # The picture: frames 5 and 45 at 200 and 1800 ms, the last frame after the clip's end.
  "$bin/kelshow" render "$dir/show.kel" --at 200 --at 1800 --at 3000 -o "$dir/frame_%d.png" ||
    fail "$name: render: exit $?"
  for want in 200:5 1800:45 3000:49; do
    n=$(shown "$dir/frame_${want%%:*}.png")
    [ "$n" -eq "${want#*:}" ] || fail "$name: at ${want%%:*} ms frame $n is shown, not ${want#*:}"
  done

  # The sound: heard through the clip's 2 s, silent after it.
  "$bin/kelshow" mix "$dir/show.kel" -o "$dir/sound.wav" || fail "$name: mix: exit $?"
  mapfile -t p < <(peaks "$dir/sound.wav")
  [ ${#p[@]} -eq 40 ] || fail "$name: the track has ${#p[@]} tenths of a second, not 40"
  for w in $(seq 1 18); do
    [ "${p[$w]}" -gt 2000 ] || fail "$name: silent from $((w * 100)) ms (peak ${p[$w]}): ${p[*]}"
  done
  for w in $(seq 21 39); do
    [ "${p[$w]}" -lt 50 ] || fail "$name: sound at $((w * 100)) ms after the clip's end (peak ${p[$w]})"
  done
done
echo "clips played whole: all passed"
