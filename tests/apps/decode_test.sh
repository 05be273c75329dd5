#!/usr/bin/env bash
# kelshow decode: pictures in, RGBA PNG of the asked mip level out; bad input exits 1.
set -u
bin=$1
kelshow="$bin/kelshow"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Width and height from a PNG's header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }

# A 3 x 2 24-bit BMP (rows bottom-up, padded to 12 bytes).
printf 'BM\x4e\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00' >"$work/a.bmp"
printf '\x28\x00\x00\x00\x03\x00\x00\x00\x02\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x18\x00\x00\x00' >>"$work/a.bmp"
printf '\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >>"$work/a.bmp"
printf '\x00\x00\xff\x00\xff\x00\xff\x00\x00\x00\x00\x00' >>"$work/a.bmp"
printf '\xff\xff\xff\x80\x80\x80\x00\x00\x00\x00\x00\x00' >>"$work/a.bmp"

"$kelshow" decode "$work/a.bmp" -o "$work/a.png" >/dev/null || fail "decoding a BMP"
[ "$(head -c 8 "$work/a.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "output is not a PNG"
[ "$(png_size "$work/a.png")" = "3x2" ] || fail "level 0 size: $(png_size "$work/a.png")"
# Colour type 6: RGBA.
[ "$(od -An -tu1 -j25 -N1 "$work/a.png" | tr -d ' ')" = "6" ] || fail "output is not RGBA"

# --pixel prints one pixel as red, green, blue, alpha (the bottom row is red, green, blue).
for case in "0,1:255 0 0 255" "2,1:0 0 255 255" "1,0:128 128 128 255"; do
  xy=${case%%:*}; want=${case#*:}
  got=$("$kelshow" decode "$work/a.png" --pixel "$xy") || fail "--pixel $xy"
  [ "$got" = "$xy: $want" ] || fail "--pixel $xy gave '$got', expected '$xy: $want'"
done
"$kelshow" decode "$work/a.png" --pixel 3,0 >/dev/null 2>&1 && fail "--pixel outside the picture succeeded"

# The PNG decodes back to the same picture, so the same file comes out.
"$kelshow" decode "$work/a.png" -o "$work/b.png" >/dev/null || fail "decoding a PNG"
cmp -s "$work/a.png" "$work/b.png" || fail "PNG round trip changed the picture"
# A PNG named .bmp is still read.
cp "$work/a.png" "$work/c.bmp"
"$kelshow" decode "$work/c.bmp" -o "$work/c.png" >/dev/null || fail "PNG named .bmp"
cmp -s "$work/a.png" "$work/c.png" || fail "PNG named .bmp decoded differently"

"$kelshow" decode "$work/a.bmp" --level 1 -o "$work/l1.png" >/dev/null || fail "level 1"
[ "$(png_size "$work/l1.png")" = "2x1" ] || fail "level 1 size: $(png_size "$work/l1.png")"

# An animated GIF (two 1 x 1 frames, looping) gives its strip.
{
  printf 'GIF89a\x01\x00\x01\x00\x81\x00\x00'
  printf '\xff\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00'
  printf '\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00'
  printf '\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00'
  printf '\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x4c\x01\x00'
  printf '\x3b'
} >"$work/anim.gif"
"$kelshow" decode "$work/anim.gif" -o "$work/anim.png" >/dev/null || fail "decoding a GIF"
[ "$(png_size "$work/anim.png")" = "2x1" ] || fail "GIF strip size: $(png_size "$work/anim.png")"

# No loader accepts it: exit 1 with a message.
echo "not a picture" >"$work/text.jpg"
"$kelshow" decode "$work/text.jpg" -o "$work/x.png" 2>"$work/err" >/dev/null
[ $? -eq 1 ] || fail "undecodable picture must exit 1"
grep -q "no picture loader" "$work/err" || fail "no message for an undecodable picture"
[ ! -e "$work/x.png" ] || fail "an output was written for an undecodable picture"
"$kelshow" decode "$work/missing.bmp" -o "$work/x.png" 2>/dev/null >/dev/null
[ $? -eq 1 ] || fail "a missing file must exit 1"

# Usage errors exit 2.
"$kelshow" decode "$work/a.bmp" 2>/dev/null >/dev/null
[ $? -eq 2 ] || fail "missing -o must exit 2"
"$kelshow" decode "$work/a.bmp" -o "$work/y.png" --level x 2>/dev/null >/dev/null
[ $? -eq 2 ] || fail "a bad level must exit 2"
"$kelshow" decode --help | grep -q "kelshow decode PICTURE -o OUT.png" || fail "help text"
echo "decode: all checks passed"
