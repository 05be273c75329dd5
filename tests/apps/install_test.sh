#!/usr/bin/env bash
# Installing: `cmake --install` into a scratch root puts the programs, their manual pages,
# the desktop entry, the ".KlShow" file type and the icon in place, each valid; `cpack`
# makes a Debian package of the same with the libraries it needs as dependencies.
set -u
bin=$1
build=$(cd "$bin/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
for tool in desktop-file-validate xmllint update-mime-database man dpkg-deb cpack; do
  command -v $tool >/dev/null || fail "$tool is missing (scripts/setup.sh --tests installs it)"
done

root=$tmp/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$tmp/install.out" 2>&1 || { cat "$tmp/install.out"; fail "cmake --install"; }
for f in bin/kelviewer bin/kelshow; do [ -x "$root/usr/$f" ] || fail "$f not installed"; done
"$root/usr/bin/kelshow" --version | grep -qx 'kelshow [0-9.]*' || fail "installed kelshow --version"
"$root/usr/bin/kelviewer" --version | grep -qx 'kelviewer [0-9.]*' || fail "installed kelviewer --version"

# Manual pages render without warnings and hold the programs' own help texts.
for p in kelviewer kelshow; do
  page=$root/usr/share/man/man1/$p.1
  [ -f "$page" ] || fail "$p.1 not installed"
  MANWIDTH=100 man --warnings -l "$page" >"$tmp/$p.txt" 2>"$tmp/$p.err" || fail "man -l $p.1"
  [ ! -s "$tmp/$p.err" ] || fail "$p.1: $(cat "$tmp/$p.err")"
  grep -q "^${p^^}(1)" "$tmp/$p.txt" || fail "$p.1 has no title"
  grep -q "EXIT STATUS" "$tmp/$p.txt" || fail "$p.1 has no exit status"
done
grep -q -- '-desktopalign' "$tmp/kelviewer.txt" || fail "kelviewer.1 lacks the options"
for c in $("$bin/kelshow" --help | sed -n 's/^  \([a-z][a-z-]*\)  .*/\1/p'); do
  grep -q "usage: kelshow $c" "$tmp/kelshow.txt" || fail "kelshow.1 lacks the command $c"
done

# The desktop entry, the file type, the icon and the thumbnailer entry, whose command makes
# a thumbnail as a file manager would run it.
desktop=$root/usr/share/applications/kelviewer.desktop
desktop-file-validate "$desktop" || fail "desktop entry: $(desktop-file-validate "$desktop")"
grep -qx 'MimeType=application/x-kelshow;' "$desktop" || fail "desktop entry does not open shows"
grep -qx 'Exec=kelviewer %f' "$desktop" || fail "desktop entry command"
xmllint --noout "$root/usr/share/mime/packages/kelviewer.xml" || fail "the file type XML does not parse"
update-mime-database "$root/usr/share/mime" >/dev/null 2>&1 || fail "update-mime-database"
grep -qi '^[0-9]*:application/x-kelshow:\*\.klshow$' "$root/usr/share/mime/globs2" || fail "*.KlShow is not a show: $(cat "$root/usr/share/mime/globs2")"
xmllint --noout "$root/usr/share/icons/hicolor/scalable/apps/kelviewer.svg" || fail "the icon does not parse"
thumbnailer=$root/usr/share/thumbnailers/kelshow.thumbnailer
[ "$(head -1 "$thumbnailer")" = '[Thumbnailer Entry]' ] || fail "the thumbnailer entry has no group"
grep -qx 'TryExec=kelshow' "$thumbnailer" || fail "the thumbnailer does not try kelshow"
grep -qx 'MimeType=application/x-kelshow;' "$thumbnailer" || fail "the thumbnailer does not take shows"
printf '[Main]\nopt_slidescount=1\nopt_scr_width=400\nopt_scr_height=300\nopt_synchpos1=1000\nopt_bstyle=1\nopt_bname=255\n[Slide1]\n' > "$tmp/show.kel"
exec_line=$(sed -n 's/^Exec=//p' "$thumbnailer")
exec_line=${exec_line//%i/$tmp/show.kel}
exec_line=${exec_line//%o/$tmp/thumb.png}
exec_line=${exec_line//%s/128}
# shellcheck disable=SC2086
(PATH=$root/usr/bin:$PATH; $exec_line) || fail "the thumbnailer's command: $exec_line"
[ "$(od -An -tx1 -j16 -N8 "$tmp/thumb.png" | tr -d ' \n')" = 0000008000000060 ] || fail "the thumbnail is not 128 x 96"

# The Debian package.
(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.out" 2>&1) || { cat "$tmp/cpack.out"; fail "cpack"; }
deb=$(ls "$tmp"/pkg/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no package: $(cat "$tmp/cpack.out")"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libsdl2 libjpeg62-turbo libpng16 libfreetype fonts-liberation2 xdg-utils; do
  [[ "$depends" == *"$d"* ]] || fail "the package does not depend on $d: $depends"
done
dpkg-deb -c "$deb" > "$tmp/contents"
for f in ./usr/bin/kelviewer ./usr/bin/kelshow ./usr/share/man/man1/kelshow.1 ./usr/share/applications/kelviewer.desktop \
         ./usr/share/mime/packages/kelviewer.xml ./usr/share/icons/hicolor/scalable/apps/kelviewer.svg \
         ./usr/share/thumbnailers/kelshow.thumbnailer; do
  grep -q " $f\$" "$tmp/contents" || fail "the package lacks $f"
done
echo "install: all passed"
