#!/usr/bin/env bash
# make_man.sh PROGRAM TEMPLATE OUT: the manual page from its template, with the program's
# own help texts in place of @USAGE@ (its --help) and @COMMANDS@ (each command's --help,
# for a program with commands), so that the manual always says what the program says.
set -euo pipefail
program=$1 template=$2 out=$3
roff() { # help text as literal roff lines
  sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/" -e 's/-/\\-/g'
}
usage=$("$program" --help | roff)
commands=""
if grep -q '@COMMANDS@' "$template"; then
  for c in $("$program" --help | sed -n 's/^  \([a-z][a-z-]*\)  .*/\1/p'); do
    commands+=".SS $c"$'\n'".nf"$'\n'"$("$program" "$c" --help | roff)"$'\n'".fi"$'\n'
  done
fi
mkdir -p "$(dirname "$out")"
awk -v usage="$usage" -v commands="$commands" '
  $0 == "@USAGE@" { print ".nf"; print usage; print ".fi"; next }
  $0 == "@COMMANDS@" { printf "%s", commands; next }
  { print }' "$template" > "$out.tmp"
mv "$out.tmp" "$out"
