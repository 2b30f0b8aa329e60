#!/bin/sh
# Checks that the tests of code two threads share carry the "tsan" label:
# a test source under tests/ that starts a thread (std::thread, std::jthread,
# std::async, pthread_create, THREAD_create*), or includes a test header that
# does, holds a line starting "// tsan:".  tests/CMakeLists.txt gives that
# file's suites the label and scripts/sanitize.sh runs the label under
# ThreadSanitizer.  Tests whose threads are the library's own (timer,
# devices, connections) carry the line too; this check cannot see those.
# Usage: check-tsan-labels.sh [source folder] (default: this checkout).
# Exits 1 and names each test source that starts threads without the line.
if [ $# -gt 0 ]; then cd "$1" || exit 2; else cd "$(dirname "$0")/.." || exit 2; fi
starts='std::thread|std::jthread|std::async|pthread_create|THREAD_create'
status=0
headers=$(grep -rlE "$starts" tests --include='*.h' 2>/dev/null | xargs -r -n1 basename)
for f in $(find tests -name '*.cpp' | sort); do
  threaded=0
  grep -qE "$starts" "$f" && threaded=1
  for h in $headers; do
    grep -qE "^#include \"([^\"]*/)?$h\"" "$f" && threaded=1
  done
  if [ $threaded -eq 1 ] && ! grep -q '^// tsan:' "$f"; then
    echo "$f starts threads but has no \"// tsan:\" line (its tests miss the tsan label)"; status=1
  fi
done
[ $status -eq 0 ] && echo "tsan labels: ok"
exit $status
