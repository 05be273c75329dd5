#!/usr/bin/env bash
# kelshow lint: positions and exit codes; kelshow --help lists it.
set -u
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$bin/kelshow" --help | grep -q '^  lint ' || fail "--help does not list lint"
"$bin/kelshow" lint --help | grep -q 'usage: kelshow lint FILE' || fail "lint --help"

printf '[main]\r\nKelVersion=1\r\nobject a:Image\r\n  Left=1\r\nend\r\n' > "$tmp/good.kel"
out=$("$bin/kelshow" lint "$tmp/good.kel") || fail "good text: exit $?"
[ -z "$out" ] || fail "good text printed: $out"

printf '[s]\nbad line here\n   end\nobject open:T\n' > "$tmp/bad.kel"
out=$("$bin/kelshow" lint "$tmp/bad.kel"); rc=$?
[ $rc -eq 1 ] || fail "bad text: exit $rc"
expected="$tmp/bad.kel:2:1: not a key, section, object, comment or blank line (line dropped)
$tmp/bad.kel:3:4: 'end' outside an object (line dropped)
$tmp/bad.kel:4:1: object not closed by 'end' before the end of the text"
[ "$out" == "$expected" ] || fail "bad text output: $out"

"$bin/kelshow" lint "$tmp/missing.kel" 2>/dev/null; rc=$?
[ $rc -eq 1 ] || fail "missing file: exit $rc"
"$bin/kelshow" lint 2>/dev/null; rc=$?
[ $rc -eq 2 ] || fail "no argument: exit $rc"
"$bin/kelviewer" --version | grep -q '^kelviewer ' || fail "kelviewer --version"
echo "lint: all passed"
