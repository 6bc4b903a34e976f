#!/bin/sh
# Runs the whole test suite against one libxml2 release built from source, so
# that the package is known to work on the libxml2 that users' platforms ship,
# not only on this machine's.
#
# Usage: tools/test-libxml2.sh VERSION      e.g. 2.12.10
#
# The release comes from $QUAX_LIBXML2_SOURCES/libxml2-VERSION.tar.xz (default
# ../shared/libxml2 beside the work tree), checked against the SHA256SUMS
# there, and is built with cmake and ninja into
# ${XDG_CACHE_HOME:-$HOME/.cache}/QUAXdata/libxml2-VERSION, which later runs
# reuse. The package is installed against it into a private library (never
# .lib) and linked with a real RPATH: R puts the system library folder on
# LD_LIBRARY_PATH, which is searched before a RUNPATH, so a plain -rpath
# would load the system copy for releases of the same soname. tools/run-tests.R
# then checks from /proc/self/maps that this copy is the one mapped before it
# runs the suite.

version=${1:-}
case "$version" in
  [0-9]*.[0-9]*.[0-9]*) ;;
  *) echo "test-libxml2: usage: tools/test-libxml2.sh VERSION (e.g. 2.12.10)" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
R=${R:-R}
RSCRIPT=${RSCRIPT:-Rscript}
sources=${QUAX_LIBXML2_SOURCES:-$root/../shared/libxml2}
tarball="$sources/libxml2-$version.tar.xz"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/QUAXdata"
prefix="$cache/libxml2-$version"

for tool in cmake ninja; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "test-libxml2: $tool is missing (Debian/Ubuntu: apt-get install cmake ninja-build)" >&2
    exit 1
  fi
done

if [ -f "$prefix/.complete" ]; then
  echo "test-libxml2: using libxml2 $version from $prefix"
else
  if [ ! -f "$tarball" ] || [ ! -f "$sources/SHA256SUMS" ]; then
    echo "test-libxml2: $tarball or its SHA256SUMS is missing" >&2
    exit 1
  fi
  expected=$(awk -v f="libxml2-$version.tar.xz" '$2 == f || $2 == "*" f { print $1 }' "$sources/SHA256SUMS")
  actual=$(sha256sum "$tarball" | cut -d' ' -f1)
  if [ -z "$expected" ] || [ "$expected" != "$actual" ]; then
    echo "test-libxml2: $tarball does not match its SHA256SUMS entry; not building it" >&2
    exit 1
  fi
  mkdir -p "$cache" || exit 1
  # Built and installed into a staging folder, then moved into place in one
  # step, so an interrupted build never leaves a half-installed prefix that a
  # later run would take for a finished one.
  work=$(mktemp -d "$cache/build-$version.XXXXXX") || exit 1
  trap 'rm -rf "$work"' EXIT
  echo "test-libxml2: building libxml2 $version into $prefix (log: $work/build.log)"
  if ! {
    tar -xJf "$tarball" -C "$work" &&
    cmake -S "$work/libxml2-$version" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=ON \
      -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_ICU=OFF \
      -DLIBXML2_WITH_PROGRAMS=OFF &&
    ninja -C "$work/build" &&
    DESTDIR="$work/stage" ninja -C "$work/build" install
  } >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log"
    echo "test-libxml2: building libxml2 $version failed" >&2
    exit 1
  fi
  # Another run may have finished the same build meanwhile: keep its copy,
  # which may be in use.
  if [ ! -f "$prefix/.complete" ]; then
    rm -rf "$prefix"
    mv "$work/stage$prefix" "$prefix" || exit 1
    touch "$prefix/.complete"
  fi
  rm -rf "$work"
  trap - EXIT
fi

# The package, built from a copy of the sources so that no object compiled
# against this release is left in the work tree.
lib=$(mktemp -d "${TMPDIR:-/tmp}/QUAXdata-libxml2-$version.XXXXXX") || exit 1
trap 'rm -rf "$lib"' EXIT
mkdir -p "$lib/src" "$lib/lib"
sh "$root/tools/copy-sources.sh" "$root" "$lib/src" || exit 1
cat > "$lib/Makevars" <<EOF
LDFLAGS += -Wl,--disable-new-dtags -Wl,-rpath,$prefix/lib
EOF

echo "test-libxml2: installing QUAXdata against libxml2 $version"
# pkg-config is preferred: some releases' xml2-config prints only -lxml2.
if ! PKG_CONFIG_PATH="$prefix/lib/pkgconfig" R_MAKEVARS_USER="$lib/Makevars" \
     "$R" CMD INSTALL --no-multiarch --library="$lib/lib" "$lib/src" >"$lib/install.log" 2>&1; then
  cat "$lib/install.log"
  echo "test-libxml2: installing QUAXdata against libxml2 $version failed" >&2
  exit 1
fi
if grep -E 'warning:|error:' "$lib/install.log"; then
  echo "test-libxml2: the build against libxml2 $version gave compiler warnings" >&2
  exit 1
fi

cd "$root" || exit 1
QUAX_LIB="$lib/lib" QUAX_EXPECT_LIBXML2="$prefix/lib" "$RSCRIPT" tools/run-tests.R
