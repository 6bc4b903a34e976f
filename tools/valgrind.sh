#!/bin/sh
# Runs the test suite under valgrind memcheck (R -d valgrind), one R process
# per test file, QUAX_JOBS of them at a time (default 2). Fails when a test
# fails, when valgrind reports any memory error, or when a block that was
# allocated through QUAXdata is definitely or indirectly lost.
#
# Usage: tools/valgrind.sh [FILTER]   FILTER: a regular expression that
#                                     selects test files by name
#
# The package is built with R's usual flags (which carry -g) from a copy of
# the sources into a private library; everything goes to $QUAX_VALGRIND_DIR
# (default: a folder in $TMPDIR), one .out and one .valgrind log per file.

root=$(cd "$(dirname "$0")/.." && pwd)
work=${QUAX_VALGRIND_DIR:-${TMPDIR:-/tmp}/QUAXdata-valgrind}
filter=${1:-}
jobs=${QUAX_JOBS:-2}
R=${R:-R}

if ! command -v valgrind >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "valgrind: installing valgrind"
    apt-get update -qq >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq valgrind >/dev/null
  fi
  command -v valgrind >/dev/null 2>&1 || { echo "valgrind: valgrind is not installed" >&2; exit 1; }
fi

mkdir -p "$work" || exit 1
rm -rf "$work/src" "$work/lib" "$work/logs"
mkdir -p "$work/src" "$work/lib" "$work/logs"
sh "$root/tools/copy-sources.sh" "$root" "$work/src" || exit 1

echo "valgrind: building QUAXdata into $work/lib"
if ! "$R" CMD INSTALL --no-multiarch --library="$work/lib" "$work/src" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "valgrind: the build failed" >&2
  exit 1
fi

cat > "$work/run-file.R" <<'EOF'
# One test file against the private library; ends with "N passed, M failed".
file <- commandArgs(trailingOnly = TRUE)[1]
.libPaths(c(Sys.getenv("QUAX_LIB"), .libPaths()))
options(warn = 1)
results <- testthat::test_file(file, package = "QUAXdata", load_package = "installed",
  stop_on_failure = FALSE, reporter = testthat::ProgressReporter$new(show_praise = FALSE, max_failures = Inf))
table <- as.data.frame(results)
cat(sprintf("%d passed, %d failed\n", sum(table$passed), sum(table$failed) + sum(table$error)))
EOF

cat > "$work/run-one.sh" <<'EOF'
#!/bin/sh
# run-one.sh WORK R FILE: one test file under memcheck.
work=$1; R=$2; file=$3
name=$(basename "$file" .R)
"$R" -d "valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect \
  --errors-for-leak-kinds=none --num-callers=40 --log-file=$work/logs/$name.valgrind" \
  --vanilla --no-echo -f "$work/run-file.R" --args "$file" >"$work/logs/$name.out" 2>&1
echo "valgrind: $name: $(tail -n 1 "$work/logs/$name.out")"
EOF

export QUAX_LIB="$work/lib"
cd "$root" || exit 1
files=$(ls tests/testthat/test-*.R | grep -E "${filter:-.}")
[ -n "$files" ] || { echo "valgrind: no test file matches '$filter'" >&2; exit 1; }
echo "valgrind: running $(echo "$files" | wc -l) test file(s), $jobs at a time; logs in $work/logs"
echo "$files" | xargs -P "$jobs" -I{} sh "$work/run-one.sh" "$work" "$R" {}

# Memory errors, and lost blocks whose allocation stack passes through the
# package's library.
status=0
errors=0
lost=0
for log in "$work"/logs/*.valgrind; do
  name=$(basename "$log" .valgrind)
  e=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$log" | tail -n 1)
  [ -n "$e" ] || { echo "valgrind: $name: no error summary (did R crash?)" >&2; status=1; e=0; }
  l=$(awk '
    /(definitely|indirectly) lost in loss record/ { inrec = 1; ours = 0; n = $0; sub(/.*bytes in /, "", n); sub(/ blocks?.*/, "", n); gsub(/,/, "", n); next }
    inrec && /QUAXdata/ { ours = 1 }
    inrec && /^==[0-9]+== *$/ { if (ours) total += n; inrec = 0 }
    END { print total + 0 }' "$log")
  if [ "$e" -ne 0 ] || [ "$l" -ne 0 ]; then
    echo "valgrind: $name: $e error(s), $l block(s) lost through QUAXdata (see $log)"
  fi
  if ! grep -qE '^[0-9]+ passed, 0 failed$' "$work/logs/$name.out"; then
    echo "valgrind: $name: the tests failed or did not finish (see $work/logs/$name.out)"
    status=1
  fi
  errors=$((errors + e))
  lost=$((lost + l))
done
echo "valgrind: $errors memory error(s), $lost block(s) definitely or indirectly lost through QUAXdata"
[ "$errors" -eq 0 ] && [ "$lost" -eq 0 ] || status=1
exit $status
