#!/usr/bin/env bash
# kelshow texts: slide texts with their macros expanded (slide numbers, the main picture's
# size, name pieces and EXIF date), as text and as JSON, and its errors.
set -u
bin=$1
tmp=$(mktemp -d)
trap '[ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$bin/kelshow" --help | grep -q '^  texts ' || fail "--help does not list texts"
"$bin/kelshow" texts --help | grep -q 'usage: kelshow texts SHOW' || fail "texts --help"

# A 4 × 2 BMP, and a JPEG-looking file that holds only an EXIF date (its picture cannot be
# decoded: the player shows its placeholder).
{
  printf 'BM\x4e\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x04\x00\x00\x00\x02\x00\x00\x00'
  printf '\x01\x00\x18\x00\x00\x00\x00\x00\x18\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
  for i in 1 2 3 4 5 6 7 8; do printf '\x00\x00\xff'; done
} > "$tmp/red.bmp"
mkdir -p "$tmp/Photos/2008"
{
  printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00'
  printf '\xff\xe1\x00\x36Exif\x00\x00II\x2a\x00\x08\x00\x00\x00\x01\x00'
  printf '\x32\x01\x02\x00\x14\x00\x00\x00\x1a\x00\x00\x00\x00\x00\x00\x00'
  printf '2008:07:14 18:22:05\x00\xff\xd9'
} > "$tmp/Photos/2008/beach.jpg"
printf '[Main]\nopt_slidescount=3\nopt_scr_width=320\nopt_scr_height=240\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_synchpos3=3000\n' > "$tmp/show.kel"
printf '[Slide1]\nobject t:Text\n  Text="Slide <%%slideindex%%> of <%%SLIDESCOUNT%%>^&<%%MainImg.Width%%>x<%%MainImg.Height%%>"\nend\n' >> "$tmp/show.kel"
printf 'object p:MainImage\n  ImageIndex=0\n  ImageName=red.bmp\nend\n' >> "$tmp/show.kel"
printf '[Slide2]\nobject p:MainImage\n  ImageIndex=0\n  ImageName=Photos\\2008\\beach.jpg\nend\n' >> "$tmp/show.kel"
printf 'object t:Text\n  Text=<%%MainImg.FolderName%%>/<%%MainImg.FileName%%> <%%MainImg.Exif.Date%%> at <%%MainImg.Exif.Time%%>\nend\n' >> "$tmp/show.kel"
printf '[Slide3]\nobject t:Text\n  Text=<%%MainImg.Exif.Comment%%>\nend\nobject u:Text\n  Text=<%%Nope%%>\nend\n' >> "$tmp/show.kel"

out=$("$bin/kelshow" texts "$tmp/show.kel") || fail "texts: exit $?"
expected='slide 1 [Slide1]
  text t
    Slide 1 of 3
    4x2
slide 2 [Slide2]
  text t
    2008/beach 2008:07:14 at 18:22:05
slide 3 [Slide3]
  text t
     
  text u
    <%Nope%>'
[ "$out" == "$expected" ] || fail "texts output: $out"

json=$("$bin/kelshow" texts "$tmp/show.kel" --json) || fail "--json: exit $?"
echo "$json" | grep -q '"lines":\["Slide 1 of 3","4x2"\],"source":\["Slide <%slideindex%> of <%SLIDESCOUNT%>"' ||
  fail "json: $json"
echo "$json" | grep -q '{"slide":2,"section":"Slide2","texts":\[{"name":"t","button":false,"lines":\["2008/beach 2008:07:14 at 18:22:05"\]' ||
  fail "json slide 2: $json"

# kelshow render draws the expanded text: the same frame as a show with the text written
# out, and another one than a show whose text says another number.
render() { # render NAME TEXT: a white text over the slide's main picture
  { printf '[Main]\nopt_slidescount=3\nopt_scr_width=320\nopt_scr_height=240\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_synchpos3=3000\n'
    printf '[Slide1]\nobject p:MainImage\n  ImageIndex=0\n  ImageName=red.bmp\nend\n'
    printf 'object t:Text\n  Text="%s"\n  TextColor=255,255,255\nend\n[Slide2]\n[Slide3]\n' "$2"; } > "$tmp/$1.kel"
  "$bin/kelshow" render "$tmp/$1.kel" --at 500 -o "$tmp/$1.png" >/dev/null 2>&1 || fail "render $1: exit $?"
}
render macros 'Slide <%slideindex%> of <%SLIDESCOUNT%>^&<%MainImg.Width%>x<%MainImg.Height%>'
render literal 'Slide 1 of 3^&4x2'
render other 'Slide 2 of 3^&4x2'
cmp -s "$tmp/macros.png" "$tmp/literal.png" || fail "render does not draw the expanded text"
cmp -s "$tmp/macros.png" "$tmp/other.png" && fail "render draws no text at all"

"$bin/kelshow" texts "$tmp/missing.kel" 2>/dev/null; rc=$?
[ $rc -eq 1 ] || fail "missing show: exit $rc"
"$bin/kelshow" texts 2>/dev/null; rc=$?
[ $rc -eq 2 ] || fail "no show: exit $rc"
"$bin/kelshow" texts "$tmp/show.kel" --bad 2>/dev/null; rc=$?
[ $rc -eq 2 ] || fail "unknown option: exit $rc"
echo "texts: all passed"
