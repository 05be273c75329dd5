#!/usr/bin/env bash
# kelshow pack / ls / cat / check: pack a folder, inspect it, move and damage it.
set -u
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
ks="$bin/kelshow"

for c in pack ls cat check; do
  "$ks" --help | grep -q "^  $c " || fail "--help does not list $c"
  "$ks" $c --help | grep -q "usage: kelshow $c" || fail "$c --help"
done

# An authoring folder: project text, media in a subfolder, a name with brackets, a glyph cache.
src="$tmp/show"
mkdir -p "$src/media"
printf '\xEF\xBB\xBF[Main]\r\nKelVersion=5.6.1\r\n[FileMap]\r\nalias.jpg=media\\b[1].png\r\n' > "$src/Project.kel"
head -c 300000 /dev/urandom > "$src/a.jpg"
printf 'picture b' > "$src/media/b[1].png"
printf 'glyphs' > "$src/VectTxt2: Arial"

"$ks" pack "$src" -o "$tmp/show.KlShow" >/dev/null || fail "pack"
out=$("$ks" check "$tmp/show.KlShow") || fail "check: exit $?"
[ "$out" == "ok 5.6.1" ] || fail "check printed: $out"

# ls: position, size, pack mode and name, tab-separated, in directory order.
"$ks" ls "$tmp/show.KlShow" > "$tmp/ls" || fail "ls"
[ "$(cut -f4 "$tmp/ls" | head -1)" == "Project.kel" ] || fail "Project.kel not first: $(cat "$tmp/ls")"
grep -q $'\t1\tProject.kel$' "$tmp/ls" || fail "Project.kel not mode 1"
grep -q $'^[0-9]*\t300000\t2\ta.jpg$' "$tmp/ls" || fail "a.jpg line: $(cat "$tmp/ls")"
grep -q $'\t9\t2\tmedia\\\\b\\[1\\].png$' "$tmp/ls" || fail "bracket name line: $(cat "$tmp/ls")"
grep -q $'\t6\t0\tVectTxt2: Arial$' "$tmp/ls" || fail "glyph cache line"
grep -q $'\t0\tExeGUID$' "$tmp/ls" || fail "no ExeGUID made"
[ "$(wc -l < "$tmp/ls")" -eq 5 ] || fail "ls count: $(cat "$tmp/ls")"

# cat: the bytes as the player reads them; any letter case; through the FileMap.
"$ks" cat "$tmp/show.KlShow" a.jpg | cmp -s - "$src/a.jpg" || fail "cat a.jpg differs"
"$ks" cat "$tmp/show.KlShow" 'MEDIA\B[1].PNG' | cmp -s - "$src/media/b[1].png" || fail "cat bracket name"
"$ks" cat "$tmp/show.KlShow" alias.jpg | cmp -s - "$src/media/b[1].png" || fail "cat through FileMap"
# A project text without opt_exefn is packed naming the output, as the authoring program
# does; the folder's file stays as it was, and a value already there is kept byte for byte.
"$ks" cat "$tmp/show.KlShow" Project.kel > "$tmp/packed.kel" || fail "cat Project.kel"
expected=$(printf '\xEF\xBB\xBF[Main]\r\nKelVersion=5.6.1\r\nopt_exefn=%s\r\n[FileMap]\r\nalias.jpg=media\\b[1].png\r\n' "$tmp/show.KlShow" | od -c)
[ "$(od -c < "$tmp/packed.kel")" == "$expected" ] || fail "packed project text: $(cat -A "$tmp/packed.kel")"
! grep -q opt_exefn "$src/Project.kel" || fail "pack changed the folder's Project.kel"
"$ks" pack "$src" -o "$tmp/named.KlShow" 2> "$tmp/err" >/dev/null || fail "pack (named)"
grep -q "no opt_exefn; packed with opt_exefn=$tmp/named.KlShow" "$tmp/err" || fail "pack did not say it named the show: $(cat "$tmp/err")"
mkdir -p "$tmp/keep" && cp "$src/a.jpg" "$tmp/keep/"
printf '\xEF\xBB\xBF[Main]\r\nopt_exefn=C:\\Shows\\keep.exe\r\n' > "$tmp/keep/Project.kel"
"$ks" pack "$tmp/keep" -o "$tmp/keep.KlShow" 2> "$tmp/err" >/dev/null || fail "pack (keep)"
"$ks" cat "$tmp/keep.KlShow" Project.kel | cmp -s - "$tmp/keep/Project.kel" || fail "an existing opt_exefn was not kept"
[ ! -s "$tmp/err" ] || fail "pack with opt_exefn said: $(cat "$tmp/err")"
"$ks" cat "$tmp/show.KlShow" nothing.jpg >/dev/null 2>&1 && fail "cat of a missing name succeeded"
# A scrambled entry is not stored as itself.
pos=$(grep $'\ta.jpg$' "$tmp/ls" | cut -f1)
tail -c +$((pos + 1)) "$tmp/show.KlShow" | head -c 300000 | cmp -s - "$src/a.jpg" && fail "a.jpg stored unscrambled"

# The same names from the plain project text, through the file system.
(cd "$src" && "$ks" cat "$src/Project.kel" 'media\b[1].png') | cmp -s - "$src/media/b[1].png" || fail "cat from project text"
"$ks" cat "$src/Project.kel" 'C:\Authoring\a.jpg' | cmp -s - "$src/a.jpg" || fail "project text: foreign path not found in its folder"
"$ks" cat "$src/Project.kel" alias.jpg | cmp -s - "$src/media/b[1].png" || fail "project text: FileMap"

# --version, and a carrier: entry at position 0, the program stays executable.
printf '#!/bin/sh\necho carrier ran\nexit 0\n' > "$tmp/player"
chmod 755 "$tmp/player"
"$ks" pack "$src" -o "$tmp/player.show" --carrier "$tmp/player" --version "9.9" >/dev/null || fail "pack with carrier"
[ "$("$ks" check "$tmp/player.show")" == "ok 9.9" ] || fail "--version"
"$ks" ls "$tmp/player.show" > "$tmp/ls2"
[ "$(head -1 "$tmp/ls2")" == "0	$(stat -c %s "$tmp/player")	0	player" ] || fail "carrier entry: $(head -1 "$tmp/ls2")"
[ -x "$tmp/player.show" ] || fail "carrier copy not executable"
[ "$("$tmp/player.show")" == "carrier ran" ] || fail "carrier does not run"

# Packed onto a copy of the player: still the player, now carrying the show.
cp "$bin/kelviewer" "$tmp/kelviewer"
"$ks" pack "$src" -o "$tmp/holiday" --carrier "$tmp/kelviewer" >/dev/null || fail "pack onto kelviewer"
"$tmp/holiday" --version | grep -q '^kelviewer ' || fail "packed player does not run"
[ "$("$ks" check "$tmp/holiday")" == "ok 5.6.1" ] || fail "packed player: check"
"$ks" cat "$tmp/holiday" kelviewer | cmp -s - "$bin/kelviewer" || fail "packed player: carrier entry"

# Moved: bytes inserted before the container.
{ printf 'INSERTED'; cat "$tmp/show.KlShow"; } > "$tmp/moved.KlShow"
"$ks" check "$tmp/moved.KlShow" 2> "$tmp/err"; rc=$?
[ $rc -eq 1 ] || fail "moved: exit $rc"
[ "$(cat "$tmp/err")" == "Slide-show File Modified" ] || fail "moved: $(cat "$tmp/err")"

# Damaged directory, no container, missing file.
cp "$tmp/show.KlShow" "$tmp/damaged.KlShow"
size=$(stat -c %s "$tmp/damaged.KlShow")
printf '\xff\xff\xff\xff\xff\xff\xff\xff' | dd of="$tmp/damaged.KlShow" bs=1 seek=$((size - 40)) conv=notrunc status=none
"$ks" check "$tmp/damaged.KlShow" 2> "$tmp/err"; rc=$?
[ $rc -eq 1 ] || fail "damaged: exit $rc"
[ "$(cat "$tmp/err")" == "Slide-show File Damaged" ] || fail "damaged: $(cat "$tmp/err")"
"$ks" check "$src/a.jpg" 2> "$tmp/err"; rc=$?
[ $rc -eq 1 ] && [ "$(cat "$tmp/err")" == "no show container" ] || fail "no container: $rc $(cat "$tmp/err")"
"$ks" check "$tmp/none" 2> "$tmp/err"; rc=$?
[ $rc -eq 1 ] && [ "$(cat "$tmp/err")" == "Slideshow File not Found" ] || fail "missing: $rc $(cat "$tmp/err")"
"$ks" ls "$tmp/moved.KlShow" >/dev/null 2>&1 && fail "ls of a moved container succeeded"

# Usage errors.
"$ks" pack "$tmp" -o "$tmp/x" 2>/dev/null; rc=$?
[ $rc -eq 1 ] || fail "pack without Project.kel: exit $rc"
"$ks" pack "$src" 2>/dev/null; rc=$?
[ $rc -eq 2 ] || fail "pack without -o: exit $rc"
"$ks" cat "$tmp/show.KlShow" 2>/dev/null; rc=$?
[ $rc -eq 2 ] || fail "cat without NAME: exit $rc"
# A container another writer made: no trailing int64, mode 5, a lower-case section.
if command -v python3 >/dev/null; then
  python3 - "$tmp/other.KlShow" <<'PY'
import struct, sys, zlib
def deflate(b):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(b) + c.flush()
data = b"HEAD"
entries = [("project.kel", b"[main]\r\nkelversion=1\r\n", 1), ("odd.bin", b"as is", 5)]
lines = []
for name, content, mode in entries:
    stored = deflate(content) if mode == 1 else content
    lines.append("[%s]\r\n_ps=%d\r\n_sz=%d\r\n_pm=%d\r\n" % (name, len(data), len(stored), mode))
    data += stored
d = len(data)
text = "\ufeff" + "".join(lines) + "[$PROTECTION$]\r\nKELVERSION=other 1.0\r\nstrucpos=%d\r\n" % d
data += deflate(text.encode("utf-8")) + struct.pack("<q", d) + b".dne"
open(sys.argv[1], "wb").write(data)
PY
  [ "$("$ks" check "$tmp/other.KlShow")" == "ok other 1.0" ] || fail "other writer: check"
  [ "$("$ks" cat "$tmp/other.KlShow" ODD.BIN)" == "as is" ] || fail "other writer: mode 5"
  [ "$("$ks" ls "$tmp/other.KlShow" | cut -f1,3-)" == $'4\t1\tproject.kel\n28\t5\todd.bin' ] || fail "other writer: ls $("$ks" ls "$tmp/other.KlShow")"
fi
echo "show: all passed"
