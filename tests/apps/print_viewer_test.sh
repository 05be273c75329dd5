#!/usr/bin/env bash
# kelviewer's print dialog under a virtual display, answered by the dialog script: saving
# the slide's stored picture byte for byte and the frame as a Windows bitmap, and printing
# into a PDF file without a printer, the picture fitted to the page in its orientation.
set -u
bin=$1
tmp=$(mktemp -d)
trap '[ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v xvfb-run >/dev/null || fail "xvfb-run is missing (scripts/setup.sh --tests installs it)"
command -v cjpeg >/dev/null || fail "cjpeg is missing (scripts/setup.sh --tests installs libjpeg-turbo-progs)"
command -v pdftoppm >/dev/null || fail "pdftoppm is missing (scripts/setup.sh --tests installs poppler-utils)"

bmp() { # bmp FILE W H B G R: a 24-bit picture of one colour (W × 3 a multiple of 4)
  local f=$1 w=$2 h=$3 px i
  le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
  px=$(printf '\\x%02x\\x%02x\\x%02x' "$4" "$5" "$6")
  {
    printf 'BM'
    printf "$(le32 $((54 + w * h * 3)))$(le32 0)$(le32 54)$(le32 40)$(le32 "$w")$(le32 "$h")"
    printf '\x01\x00\x18\x00'
    for i in 1 2 3 4 5 6; do printf "$(le32 0)"; done
    for ((i = 0; i < w * h; i++)); do printf "$px"; done
  } > "$f"
}
mkdir -p "$tmp/show/pics"
bmp "$tmp/blue.bmp" 60 80 255 0 0
cjpeg -quality 90 "$tmp/blue.bmp" > "$tmp/show/pics/photo.jpg" || fail "cjpeg"
printf '[Main]\nopt_slidescount=1\nopt_repeat=close\nopt_scr_full=0\nopt_scr_width=320\nopt_scr_height=240\nopt_pausewheninactive=0\nopt_synchpos1=2500\nopt_bstyle=1\nopt_bname=255\nCanRestore=1\n[Slide1]\npicture=pics\\photo.jpg\n' > "$tmp/show/Project.kel"

# run NAME SCRIPT-LINES...: the player asks for the print dialog 800 ms into the show.
run() {
  local name=$1; shift
  printf '%s\n' "$@" > "$tmp/$name.script"
  KEL_DIALOGS="script:$tmp/$name.script" KEL_CAPTURE="800=print" timeout 90 \
    xvfb-run -a -s "-screen 0 800x600x24" "$bin/kelviewer" -filename "$tmp/show/Project.kel" >"$tmp/$name.out" 2>&1
}

# Saved with "Only Main Image": the picture as stored, under the name proposed (its base name).
run stored 'dialog check 1 on; press 1002' "save $tmp/copy"; rc=$?
[ $rc -eq 0 ] || { cat "$tmp/stored.out"; fail "saving the stored picture: exit $rc"; }
grep -q 'dialog "Print" \[button 1001 "Print"\] \[button 1002 "Save"\] \[button 1000 "Change Printer"\] \[check "Only Main Image"\] -> 1002' "$tmp/stored.out" ||
  fail "the print dialog: $(cat "$tmp/stored.out")"
grep -q 'save "photo.jpg" \*.jpg' "$tmp/stored.out" || fail "the proposed name: $(cat "$tmp/stored.out")"
cmp -s "$tmp/show/pics/photo.jpg" "$tmp/copy.jpg" || fail "the saved picture is not the stored one"

# Without the check box: the frame on screen as "Slide1.bmp".
run frame 'dialog press 1002' "save $tmp/frame.bmp"; rc=$?
[ $rc -eq 0 ] || { cat "$tmp/frame.out"; fail "saving the frame: exit $rc"; }
grep -q 'save "Slide1.bmp" \*.bmp' "$tmp/frame.out" || fail "the frame's name: $(cat "$tmp/frame.out")"
[ "$(head -c 2 "$tmp/frame.bmp")" = "BM" ] || fail "the frame is no Windows bitmap"
[ "$("$bin/kelshow" decode "$tmp/frame.bmp" --pixel 160,120)" = "160,120: 255 0 0 255" ] || fail "the frame's centre is not the red slide"

# page_box FILE.pdf: the page's size and the box of its dark pixels ("W H X0 Y0 X1 Y1"),
# rendered in grey at 36 dpi.
page_box() {
  pdftoppm -r 36 -gray -singlefile "$1" "$tmp/page" || fail "pdftoppm $1"
  local w h
  read -r w h < <(sed -n 2p "$tmp/page.pgm")
  [ "$(sed -n 1p "$tmp/page.pgm")" = "P5" ] && [ "$(sed -n 3p "$tmp/page.pgm")" = "255" ] || fail "$1: unexpected page picture"
  tail -c $((w * h)) "$tmp/page.pgm" | od -An -tu1 -v -w"$w" |
    awk -v w="$w" -v h="$h" 'BEGIN { x0 = w; y0 = h; x1 = -1; y1 = -1 }
      { for (i = 1; i <= NF; i++) if ($i < 200) { x = i - 1; y = NR - 1;
          if (x < x0) x0 = x; if (x > x1) x1 = x; if (y < y0) y0 = y; if (y > y1) y1 = y } }
      END { print w, h, x0, y0, x1, y1 }'
}
check_fit() { # check_fit FILE.pdf ORIENTATION PICTURE-W PICTURE-H
  local out pw ph x0 y0 x1 y1 w h
  out=$(page_box "$1")
  read -r pw ph x0 y0 x1 y1 <<<"$out"
  w=$((x1 - x0 + 1)); h=$((y1 - y0 + 1))
  if [ "$2" = landscape ]; then [ "$pw" -gt "$ph" ] || fail "$1: not landscape ($out)"; else [ "$ph" -gt "$pw" ] || fail "$1: not portrait ($out)"; fi
  # The picture keeps its proportions (within a pixel of rounding on each side).
  local skew=$(( (w * $4 - h * $3) * 100 / (h * $3) ))
  [ "$skew" -ge -3 ] && [ "$skew" -le 3 ] || fail "$1: $w x $h does not keep $3:$4 ($out)"
  # It is centred in the printable area and fills it in one direction: the area's margins
  # (the paper's own, 18 and 40 points on A4's two ends) leave it off the page's centre by
  # at most half their difference (11 points: 6 pixels at 36 dpi, 12 in the doubled sum).
  local cx=$(( (x0 + x1) - pw )) cy=$(( (y0 + y1) - ph ))
  [ ${cx#-} -le 14 ] && [ ${cy#-} -le 14 ] || fail "$1: not centred ($out)"
  [ $((w * 100 / pw)) -ge 85 ] || [ $((h * 100 / ph)) -ge 85 ] || fail "$1: does not fill the page ($out)"
}

# Printed into a PDF: the frame (320 × 240) in landscape; the main picture (60 × 80) in portrait.
run printframe 'dialog press 1001' "print $tmp/frame.pdf"; rc=$?
[ $rc -eq 0 ] || { cat "$tmp/printframe.out"; fail "printing the frame: exit $rc"; }
grep -q 'print "Slideshow" 320x240 landscape -> ' "$tmp/printframe.out" || fail "print: $(cat "$tmp/printframe.out")"
check_fit "$tmp/frame.pdf" landscape 320 240
run printmain 'dialog check 1 on; press 1001' "print $tmp/main.pdf"; rc=$?
[ $rc -eq 0 ] || { cat "$tmp/printmain.out"; fail "printing the main picture: exit $rc"; }
grep -q 'print "Slideshow" 60x80 portrait -> ' "$tmp/printmain.out" || fail "print main: $(cat "$tmp/printmain.out")"
check_fit "$tmp/main.pdf" portrait 60 80

# Change Printer keeps the box open; cancel ends it.
run setup 'dialog press 1000; press 2' 'printer cancel'; rc=$?
[ $rc -eq 0 ] || fail "change printer: exit $rc"
grep -q 'printer set-up -> cancel' "$tmp/setup.out" && grep -q '\[check "Only Main Image"\] -> 2' "$tmp/setup.out" ||
  fail "change printer: $(cat "$tmp/setup.out")"
echo "print: all passed"
