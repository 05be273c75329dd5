#!/usr/bin/env bash
# kelshow info on project texts: the JSON model, the --at report and the error paths.
set -u
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$bin/kelshow" --help | grep -q '^  info ' || fail "--help does not list info"
"$bin/kelshow" info --help | grep -q 'usage: kelshow info SHOW' || fail "info --help"

# Two slides at 5000 and 10000 with personal 2000 ms transitions; the second loops.
printf '\xEF\xBB\xBF[Main]\r\nKelVersion=7.1\r\nopt_slidescount=2\r\nopt_repeat=stop\r\nopt_fx_enable=1\r\nopt_fx_time=300\r\nopt_fx_eff3=1\r\nopt_synchpos1=5000\r\nopt_synchpos2=10000\r\n[Slide1]\r\nUsePersonal=1\r\nPers_Effect=1\r\nEffect_Class=3\r\nEffect_Type=B\r\nEffectTime=2000\r\npicture=C:\\Pics\\a.jpg\r\n[Slide2]\r\nUsePersonal=1\r\nPers_Effect=1\r\nEffect_Class=5\r\nEffectTime=2000\r\nPers_EndAction=loop\r\nPers_RunApp=1\r\nRunAppFN=notes.txt\r\nslideid=two\r\n' > "$tmp/show.kel"

out=$(KEL_RANDOM_SEED=3 "$bin/kelshow" info "$tmp/show.kel" --json --at 5500) || fail "info --json: exit $?"
expected='{"kelversion":"7.1","slideCount":2,"repeatMode":"stop","totalTime":10000,"effectsEnabled":true,"slides":[{"position":0,"section":"Slide1","start":0,"end":5000,"effectTime":2000,"nextEffectTime":2000,"endWithNext":7000,"ident":"a","effectClass":3,"effectType":10,"endAction":"advance","loopTime":0,"runApp":""},{"position":1,"section":"Slide2","start":5000,"end":10000,"effectTime":2000,"nextEffectTime":0,"endWithNext":10000,"ident":"two","effectClass":5,"effectType":1,"endAction":"loop","loopTime":3000,"runApp":"notes.txt"}],"clips":[],"music":{"form":"keys","hasSound":false,"syncMode":false,"limitToSlide":true,"main":{"total":0,"repeat":false,"items":[]},"comments":[],"personal":[],"skipped":[]},"at":{"time":5500,"positions":[0,1],"drawn":0,"transitionTo":1,"elapsed":500}}'
[ "$out" == "$expected" ] || fail "json: $out"

out=$("$bin/kelshow" info "$tmp/show.kel" --json --at 8000.5)
[[ "$out" == *'"at":{"time":8000.5,"positions":[1],"drawn":1,"transitionTo":null,"elapsed":null}}' ]] || fail "at 8000.5: $out"
out=$("$bin/kelshow" info "$tmp/show.kel" --json --at -100)
[[ "$out" == *'"at":{"time":-100,"positions":[-1],"drawn":-1,"transitionTo":null,"elapsed":null}}' ]] || fail "at -100: $out"

"$bin/kelshow" info "$tmp/show.kel" | grep -q 'transitions: on' || fail "summary"

# The same show packed into a container reads the same.
mkdir "$tmp/dir" && cp "$tmp/show.kel" "$tmp/dir/Project.kel"
"$bin/kelshow" pack "$tmp/dir" -o "$tmp/show.KlShow" >/dev/null || fail "pack"
packed=$(KEL_RANDOM_SEED=3 "$bin/kelshow" info "$tmp/show.KlShow" --json --at 5500) || fail "info on a container: exit $?"
[ "$packed" == "$expected" ] || fail "container json: $packed"
printf '\xEF\xBB\xBF\xFF\xFE' > "$tmp/junk.bin"   # undecodable text, no container
"$bin/kelshow" info "$tmp/junk.bin" 2>/dev/null; rc=$?
[ $rc -eq 1 ] || fail "junk: exit $rc"

printf '[Main]\nopt_slidescount=2\nopt_synchpos1=5000\nopt_synchpos2=4000\n' > "$tmp/bad.kel"
err=$("$bin/kelshow" info "$tmp/bad.kel" 2>&1 >/dev/null); rc=$?
[ $rc -eq 1 ] || fail "bad time line: exit $rc"
[ "$err" == "Incorrect time" ] || fail "bad time line: $err"
"$bin/kelshow" info "$tmp/missing.kel" 2>/dev/null; rc=$?
[ $rc -eq 1 ] || fail "missing show: exit $rc"
"$bin/kelshow" info "$tmp/show.kel" --at x 2>/dev/null; rc=$?
[ $rc -eq 2 ] || fail "bad --at: exit $rc"
echo "info: all passed"
