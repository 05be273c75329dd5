#!/usr/bin/env bash
# Files a show names are read only when they are regular files: a FIFO or a device named as
# a picture, a sound or a video clip (by an absolute name, or by a relative one while the
# tool runs in the show's folder) is "not found" at once, never a reader blocked for ever.
# kelshow pack packs links that stay inside the folder and refuses one that leads out.
set -u
bin=$1
tmp=$(mktemp -d)
trap '[ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
ks="$bin/kelshow"

mkdir "$tmp/show"
mkfifo "$tmp/show/pipe.jpg" "$tmp/show/pipe.wav" "$tmp/show/pipe.mp4"
main='[Main]\nopt_slidescount=2\nopt_repeat=close\nopt_scr_width=160\nopt_scr_height=120\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_usemusic=1\n'
for form in absolute relative device; do
  case $form in
  absolute) pic="$tmp/show/pipe.jpg" snd="$tmp/show/pipe.wav" vid="$tmp/show/pipe.mp4" ;;
  relative) pic=pipe.jpg snd=pipe.wav vid=pipe.mp4 ;;
  device) pic=/dev/zero snd=/dev/zero vid=/dev/zero ;;
  esac
  printf "$main[Slide1]\nSound=%s\nSoundLength=1000\nobject p:MainImage\n  ImageIndex=0\n  ImageName=%s\nend\n[Slide2]\nobject v:Video\n  FileName=%s\nend\n" \
    "$snd" "$pic" "$vid" > "$tmp/show/$form.kel"
  for cmd in "info $form.kel" "info $form.kel --json" "render $form.kel --at 500 --at 1500 -o $tmp/f_%d.png" \
             "mix $form.kel -o $tmp/m.wav" "texts $form.kel"; do
    (cd "$tmp/show" && timeout 60 "$ks" $cmd >"$tmp/out.txt" 2>&1)
    rc=$?
    [ $rc -ne 124 ] || fail "$form: kelshow $cmd blocked"
    [ $rc -eq 0 ] || fail "$form: kelshow $cmd: exit $rc: $(cat "$tmp/out.txt")"
  done
done

# Packing: a link to a file inside the folder is packed with the file's bytes; a link that
# leads out of the folder stops the pack with a message naming it.
mkdir "$tmp/pack" "$tmp/outside"
printf '[Main]\nopt_slidescount=0\nopt_exefn=x.exe\n' > "$tmp/pack/Project.kel"
echo inside > "$tmp/pack/real.txt"
ln -s real.txt "$tmp/pack/alias.txt"
"$ks" pack "$tmp/pack" -o "$tmp/in.KlShow" >/dev/null || fail "pack with an inside link"
[ "$("$ks" cat "$tmp/in.KlShow" alias.txt)" == inside ] || fail "the inside link's bytes"
echo secret > "$tmp/outside/secret.txt"
ln -s ../outside/secret.txt "$tmp/pack/leak.txt"
err=$("$ks" pack "$tmp/pack" -o "$tmp/out.KlShow" 2>&1 >/dev/null) && fail "a link out of the folder was packed"
echo "$err" | grep -q "leak.txt links to .*secret.txt, outside" || fail "message: $err"
[ ! -e "$tmp/out.KlShow" ] || fail "a container was written"
rm "$tmp/pack/leak.txt"
ln -s /dev/zero "$tmp/pack/zero.bin"
"$ks" pack "$tmp/pack" -o "$tmp/dev.KlShow" >/dev/null 2>&1
"$ks" ls "$tmp/dev.KlShow" 2>/dev/null | grep -q zero.bin && fail "a device was packed"
echo "show_files: ok"
