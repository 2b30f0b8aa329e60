#!/bin/sh
# Compares the stand-in markers in the sources with the Stand-ins table of
# docs/architecture.md.  A stand-in is marked in its file with a line that
# holds "STAND-IN:" (or "STAND-IN " at the top of a .cpp whose header holds
# the marker).  Every file of the table's File column (or the header or
# source of the same name) carries the marker, and every marked file (or its
# pair) is listed in the table.  Exits 1 and names each mismatch.
cd "$(dirname "$0")/.." || exit 2
status=0
table=$(sed -n '/^## Stand-ins/,/^## /p' docs/architecture.md |
        grep '^| ' | grep -v '^| Function' | grep -v '^|---' |
        awk -F'|' '{print $3}' | grep -o '`[^`]*`' | tr -d '`' | sort -u)
marked=$(grep -rl 'STAND-IN' kiln game frontend library sound support drivers tools \
           --include='*.h' --include='*.cpp' 2>/dev/null | sort -u)
stem() { echo "$1" | sed 's/\.[a-z]*$//'; }
for f in $table; do
  if [ ! -f "$f" ]; then echo "table lists a file that does not exist: $f"; status=1; continue; fi
  s=$(stem "$f")
  if ! grep -q 'STAND-IN:' "$s.h" "$s.cpp" 2>/dev/null; then
    echo "table lists $f, but it carries no STAND-IN: marker"; status=1
  fi
done
for f in $marked; do
  s=$(stem "$f")
  if ! echo "$table" | grep -qx "$s\.h\|$s\.cpp"; then
    echo "$f is marked STAND-IN but not listed in the Stand-ins table"; status=1
  fi
done
[ $status -eq 0 ] && echo "stand-ins: ok"
exit $status
