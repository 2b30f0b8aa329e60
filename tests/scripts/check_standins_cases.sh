#!/bin/sh
# Runs scripts/check-standins.sh on small source trees made here: one that
# matches its Stand-ins table, and one for each kind of mismatch, which the
# check must refuse.
# Usage: check_standins_cases.sh <path of check-standins.sh>
check=$1
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
failures=0

# A tree with two rows: Foo_Start in game/foo.cpp (marked in foo.h) and
# Bar_Draw in kiln/bar.cpp, plus whatever the case adds.
make_tree() {  # folder
  mkdir -p "$1/docs" "$1/game" "$1/kiln"
  cat > "$1/docs/architecture.md" <<'MD'
# Architecture

## Stand-ins

| Function | File | Replaced by |
|---|---|---|
| `Foo_Start` records the request only; `Foo_Stop` too | `game/foo.cpp` | the foo module |
| `Bar_Draw` draws nothing | `kiln/bar.cpp` | the bar module |

## After
MD
  printf '%s\n' '// Foo.' '// STAND-IN: Foo_Start and Foo_Stop only record the request.' 'void Foo_Start();' > "$1/game/foo.h"
  printf '%s\n' '// STAND-IN calls are listed in foo.h.' 'void Foo_Start() {}' > "$1/game/foo.cpp"
  printf '%s\n' '// STAND-IN: Bar_Draw draws nothing.' 'void Bar_Draw() {}' > "$1/kiln/bar.cpp"
}

expect() {  # name, wanted status (0 or 1), folder
  sh "$check" "$3" > "$work/out" 2>&1
  got=$?
  if [ "$got" -ne "$2" ]; then
    echo "FAIL $1: exit $got, wanted $2"; sed 's/^/  /' "$work/out"; failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

t="$work/matching"; make_tree "$t"
expect "a tree that matches its table" 0 "$t"

t="$work/stale"; make_tree "$t"
printf '%s\n' '// Baz_Load is real now.  STAND-IN: until then only the first row loads.' >> "$t/game/foo.h"
expect "a second marker in a listed file naming no function of its row" 1 "$t"

t="$work/other-row"; make_tree "$t"
printf '%s\n' '// STAND-IN: Bar_Draw.' >> "$t/game/foo.h"
expect "a marker naming another row's function" 1 "$t"

t="$work/prefix"; make_tree "$t"
sed -i 's/STAND-IN: Bar_Draw draws/STAND-IN: Bar_DrawAll draws/' "$t/kiln/bar.cpp"
expect "a marker naming a longer function than its row" 1 "$t"

t="$work/unmarked-function"; make_tree "$t"
sed -i 's/STAND-IN: Foo_Start and Foo_Stop/STAND-IN: Foo_Stop/' "$t/game/foo.h"
expect "a row whose function no marker names" 1 "$t"

t="$work/unlisted"; make_tree "$t"
printf '%s\n' '// STAND-IN: Qux_Run.' 'void Qux_Run() {}' > "$t/kiln/qux.cpp"
expect "a marked file with no row" 1 "$t"

t="$work/missing"; make_tree "$t"
rm "$t/kiln/bar.cpp"
expect "a row whose file does not exist" 1 "$t"

[ "$failures" -eq 0 ]
