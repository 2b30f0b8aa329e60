#!/bin/sh
# Matches the stand-in markers in the sources to the rows of the Stand-ins
# table of docs/architecture.md, function by function.  A marker is a line
# that holds "STAND-IN:"; a line with "STAND-IN" and no colon (at the top of
# a .cpp) only points at its header's marker.  A row's function is the first
# name in backquotes of its Function column; the row names more functions
# after it.  The rules:
#  - each row's file exists, and its function stands on a marker line of the
#    file or of the header or source of the same name;
#  - each marker line names (as a whole word) a function its file's row
#    names, so a marker whose function has no row is reported;
#  - each file that mentions STAND-IN (or its pair) has a row.
# Usage: check-standins.sh [source folder] (default: this checkout).
# Exits 1 and names each mismatch.
if [ $# -gt 0 ]; then cd "$1" || exit 2; else cd "$(dirname "$0")/.." || exit 2; fi
status=0
# One line per row: "file<TAB>name name ...", the row's function first.
rows=$(sed -n '/^## Stand-ins/,/^## /p' docs/architecture.md |
       grep '^| ' | grep -v '^| Function' | grep -v '^|---' |
       awk -F'|' '{
         file = $3; gsub(/[ `]/, "", file)
         names = ""; s = $2
         while (match(s, /`[^`]*`/)) {
           names = names " " substr(s, RSTART + 1, RLENGTH - 2)
           s = substr(s, RSTART + RLENGTH)
         }
         print file "\t" substr(names, 2)
       }')
stem() { echo "$1" | sed 's/\.[a-z]*$//'; }
# Whether a line names a function: the name with no letter, digit, "_" or
# ":" on either side.  A name with a "*" names a family, not a function.
names_function() {  # line, name
  case $2 in *'*'*) return 1 ;; esac
  printf '%s\n' "$1" | awk -v n="$2" '{
    s = $0
    while ((i = index(s, n)) > 0) {
      before = (i > 1) ? substr(s, i - 1, 1) : ""
      after = substr(s, i + length(n), 1)
      if (before !~ /[A-Za-z0-9_:]/ && after !~ /[A-Za-z0-9_:]/) { found = 1; exit }
      s = substr(s, i + 1)
    }
  } END { exit found ? 0 : 1 }'
}
tab=$(printf '\t')
table_stems=""
while IFS="$tab" read -r file names; do
  [ -n "$file" ] || continue
  if [ ! -f "$file" ]; then echo "table lists a file that does not exist: $file"; status=1; continue; fi
  s=$(stem "$file")
  table_stems="$table_stems $s"
  fn=${names%% *}
  if [ -z "$fn" ]; then echo "the row of $file names no function"; status=1; continue; fi
  found=0
  for m in "$s.h" "$s.cpp"; do
    [ -f "$m" ] || continue
    lines=$(grep 'STAND-IN:' "$m")
    [ -n "$lines" ] || continue
    while IFS= read -r line; do
      names_function "$line" "$fn" && found=1
    done <<EOF
$lines
EOF
  done
  if [ $found -eq 0 ]; then
    echo "the row of $file names $fn, but no STAND-IN: line of $s.h or $s.cpp names it"; status=1
  fi
done <<EOF
$rows
EOF
for f in $(grep -rl 'STAND-IN' kiln game frontend library sound support drivers tools \
             --include='*.h' --include='*.cpp' 2>/dev/null | sort -u); do
  s=$(stem "$f")
  case " $table_stems " in
    *" $s "*) ;;
    *) echo "$f is marked STAND-IN but not listed in the Stand-ins table"; status=1; continue ;;
  esac
  names=$(printf '%s\n' "$rows" | awk -F'\t' -v s="$s" '{ f = $1; sub(/\.[a-z]*$/, "", f); if (f == s) print $2 }')
  grep -n 'STAND-IN:' "$f" | while IFS= read -r line; do
    ok=0
    for n in $names; do
      names_function "$line" "$n" && { ok=1; break; }
    done
    [ $ok -eq 1 ] || echo "$f:${line%%:*}: a STAND-IN: line names no function of its row in the Stand-ins table"
  done | grep . && status=1
done
[ $status -eq 0 ] && echo "stand-ins: ok"
exit $status
