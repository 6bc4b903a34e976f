#!/bin/sh
# Builds QUAXdata with AddressSanitizer and UndefinedBehaviorSanitizer into a
# private library and runs the test suite, or an R script, in R with the
# sanitizer runtime preloaded. Fails when the run fails or when the output
# holds any sanitizer report.
#
# Usage: tools/sanitize.sh                    the whole test suite
#        tools/sanitize.sh -f FILTER          the tests whose file or own name matches
#        tools/sanitize.sh SCRIPT.R [ARGS]    an R script (tools/fuzz.R, say)
#
# The build is made from a copy of the sources, never in the work tree, so
# its instrumented objects cannot leak into a normal install. Everything goes
# to $QUAX_SANITIZE_DIR (default: a folder in $TMPDIR); the script sees the
# library as QUAX_LIB and first in R_LIBS.

root=$(cd "$(dirname "$0")/.." && pwd)
work=${QUAX_SANITIZE_DIR:-${TMPDIR:-/tmp}/QUAXdata-sanitize}
R=${R:-R}
RSCRIPT=${RSCRIPT:-Rscript}

mkdir -p "$work" || exit 1
rm -rf "$work/src" "$work/lib" "$work/status"
mkdir -p "$work/src" "$work/lib"

sh "$root/tools/copy-sources.sh" "$root" "$work/src" || exit 1

flags="-g -O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cat > "$work/Makevars" <<EOF
CFLAGS = $flags
CXXFLAGS = $flags
CXX11FLAGS = $flags
CXX14FLAGS = $flags
CXX17FLAGS = $flags
LDFLAGS = -fsanitize=address,undefined
EOF

echo "sanitize: building QUAXdata with -fsanitize=address,undefined into $work/lib"
# The instrumented library cannot be loaded without the runtime preloaded, so
# R's load test after installing is skipped; the run below loads it.
if ! R_MAKEVARS_USER="$work/Makevars" "$R" CMD INSTALL --no-test-load --no-multiarch \
     --library="$work/lib" "$work/src" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "sanitize: the build failed" >&2
  exit 1
fi
so="$work/lib/QUAXdata/libs/QUAXdata.so"
if ! nm -D "$so" 2>/dev/null | grep -q '__asan_'; then
  echo "sanitize: $so is not instrumented (see $work/install.log)" >&2
  exit 1
fi

cxx=$("$R" CMD config CXX17 | cut -d' ' -f1)
asan=$($cxx -print-file-name=libasan.so)
case "$asan" in
  /*) ;;
  *) echo "sanitize: $cxx has no AddressSanitizer runtime (libasan.so)" >&2; exit 1 ;;
esac

# R itself leaks at exit and is not instrumented: leak detection is off.
# UndefinedBehaviorSanitizer stops at its first report, like ASan does.
export LD_PRELOAD="$asan${LD_PRELOAD:+ $LD_PRELOAD}"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:halt_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export QUAX_LIB="$work/lib"
export R_LIBS="$work/lib${R_LIBS:+:$R_LIBS}"

log="$work/run.log"
cd "$root" || exit 1
if [ $# -gt 0 ] && [ "$1" != "-f" ]; then
  script=$1
  shift
  echo "sanitize: running $script"
  { "$RSCRIPT" --vanilla "$script" "$@"; echo $? >"$work/status"; } 2>&1 | tee "$log"
else
  filter=""
  [ "${1:-}" = "-f" ] && filter=${2:-}
  echo "sanitize: running the test suite${filter:+ (tests matching $filter)}"
  { QUAX_TEST_FILTER="$filter" "$RSCRIPT" --vanilla tools/run-tests.R; echo $? >"$work/status"; } 2>&1 | tee "$log"
fi
status=$(cat "$work/status" 2>/dev/null || echo 1)

reports=$(grep -cE 'ERROR: AddressSanitizer|runtime error:|SUMMARY: (Address|UndefinedBehavior)Sanitizer' "$log")
echo "sanitize: $reports sanitizer report(s); log in $log"
if [ "$reports" -ne 0 ]; then
  grep -nE -A3 'ERROR: AddressSanitizer|runtime error:' "$log" | head -40
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "sanitize: the run failed (exit status $status)" >&2
  exit 1
fi
exit 0
