#!/usr/bin/env bash
# Checks that every library folder under src/ includes only folders below it in the build
# order (KEL_FOLDERS in CMakeLists.txt): a file of one folder that includes a header of a
# folder above it would tie the lower library to the upper one. Prints each such include
# and exits 1 when there is one.  Usage: scripts/check_layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
order=$(sed -n 's/^set(KEL_FOLDERS \(.*\))$/\1/p' CMakeLists.txt)
[ -n "$order" ] || { echo "check_layers: no KEL_FOLDERS in CMakeLists.txt"; exit 1; }
bad=0
rank=0
declare -A level
for folder in $order; do level[$folder]=$rank; rank=$((rank + 1)); done
for folder in $order; do
  [ -d "src/$folder" ] || continue
  while IFS=: read -r file line text; do
    used=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_0-9]*\)\/.*/\1/p' <<<"$text")
    [ -n "$used" ] && [ -n "${level[$used]+x}" ] || continue
    if [ "${level[$used]}" -gt "${level[$folder]}" ]; then
      echo "$file:$line: $folder includes $used, which is above it"
      bad=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' '#[[:space:]]*include[[:space:]]*"' "src/$folder" || true)
done
[ $bad -eq 0 ] && echo "layers: every include runs downwards"
exit $bad
