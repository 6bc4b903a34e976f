#!/bin/sh
# Makes sure this machine has what building and testing QUAXdata needs:
# a C++ compiler for R, libxml2 with its headers, and the R packages curl,
# cli, data.table and testthat. Also tries, without ever failing, to get the R
# packages xml2 and
# webfakes, which some tests use when they are there. Quick when everything
# is present.
#
# With --bench, also the R packages rsdmx and readsdmx, peer readers that the
# benchmarks compare against, and jsonlite, the JSON reader the SDMX-JSON
# benchmark compares against (none needed by the tests).
#
# Usage: tools/setup.sh LIBDIR [--libxml2-build] [--bench]
#   LIBDIR: the repo-local R library. --libxml2-build also gets cmake, ninja
#   and xz, which building libxml2 releases from source needs
#   (make test-libxml2).

LIB="${1:-.lib}"
WANT_LIBXML2_BUILD=no
BENCH=no
[ $# -gt 0 ] && shift
for option in "$@"; do
  case "${option}" in
    --libxml2-build) WANT_LIBXML2_BUILD=yes ;;
    --bench) BENCH=yes ;;
  esac
done
mkdir -p "${LIB}"

can_apt=no
if [ "`id -u`" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  can_apt=yes
fi
apt_updated=no
apt_install() {
  if [ "${apt_updated}" = no ]; then
    echo "setup: apt-get update"
    apt-get update -qq >/dev/null || return 1
    apt_updated=yes
  fi
  echo "setup: apt-get install $*"
  # Others may hold the dpkg lock for a while (unattended upgrades, a
  # parallel set-up): wait for it rather than fail.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "$@" >/dev/null
}
# r_has PKG [MINVERSION]: is the R package usable from LIB or the system?
r_has() {
  R_LIBS="${LIB}${R_LIBS:+:${R_LIBS}}" Rscript --vanilla -e "
    ok <- requireNamespace('$1', quietly = TRUE)
    if (ok && nzchar('${2:-}')) ok <- utils::packageVersion('$1') >= '${2:-0}'
    quit(status = if (ok) 0 else 1)" >/dev/null 2>&1
}
# cran_install PKG: from the CRAN mirror R is set up with (CRAN_MIRROR when
# given), else the first mirror of R's own list.
cran_install() {
  echo "setup: installing R package $1 from CRAN into ${LIB}"
  CRAN_MIRROR="${CRAN_MIRROR:-}" Rscript --vanilla -e "
    repo <- Sys.getenv('CRAN_MIRROR')
    if (!nzchar(repo)) repo <- getOption('repos')[['CRAN']]
    if (is.null(repo) || !grepl('^https?://', repo))
      repo <- utils::getCRANmirrors(local.only = TRUE)[['URL']][1]
    utils::install.packages('$1', lib = '${LIB}', repos = repo, quiet = TRUE)"
}

# R itself.
if ! command -v Rscript >/dev/null 2>&1; then
  if [ "${can_apt}" = yes ]; then
    apt_install r-base-dev || exit 1
  else
    echo "setup: R is missing: install R (>= 4.0) with its development files (Debian/Ubuntu: r-base-dev)" >&2
    exit 1
  fi
fi

# R's C++ compiler.
cxx=`R CMD config CXX17 2>/dev/null | cut -d' ' -f1`
if [ -z "${cxx}" ] || ! command -v "${cxx}" >/dev/null 2>&1; then
  if [ "${can_apt}" = yes ]; then
    apt_install r-base-dev g++ make || exit 1
  else
    echo "setup: R's C++ compiler (${cxx:-none configured}) is missing: install a C++17 compiler (Debian/Ubuntu: r-base-dev)" >&2
    exit 1
  fi
fi

# libxml2 and its headers (skipped when the user points at them).
have_libxml2() {
  [ -n "${INCLUDE_DIR}" ] && return 0
  if command -v pkg-config >/dev/null 2>&1 && pkg-config --exists libxml-2.0; then return 0; fi
  command -v xml2-config >/dev/null 2>&1 && xml2-config --cflags >/dev/null 2>&1
}
if ! have_libxml2; then
  if [ "${can_apt}" = yes ]; then
    apt_install libxml2-dev || exit 1
  fi
  if ! have_libxml2; then
    cat >&2 <<'MSG'
setup: the libxml2 headers are missing. Install them:
  Debian/Ubuntu:    apt-get install libxml2-dev
  Fedora/RHEL:      dnf install libxml2-devel
  macOS (Homebrew): brew install libxml2
or set INCLUDE_DIR and LIB_DIR to where libxml2 is installed.
MSG
    exit 1
  fi
fi

# cmake, ninja and xz, for building libxml2 releases from source.
if [ "${WANT_LIBXML2_BUILD}" = yes ]; then
  missing=""
  command -v cmake >/dev/null 2>&1 || missing="${missing} cmake"
  command -v ninja >/dev/null 2>&1 || missing="${missing} ninja-build"
  command -v xz >/dev/null 2>&1 || missing="${missing} xz-utils"
  if [ -n "${missing}" ] && [ "${can_apt}" = yes ]; then
    apt_install ${missing} || exit 1
  elif [ -n "${missing}" ]; then
    echo "setup: building libxml2 needs:${missing} (Debian/Ubuntu package names); install them" >&2
    exit 1
  fi
fi

# testthat (>= 3.0.0).
if ! r_has testthat 3.0.0; then
  if [ "${can_apt}" = yes ]; then
    apt_install r-cran-testthat || true
  fi
  if ! r_has testthat 3.0.0; then
    cran_install testthat
  fi
  if ! r_has testthat 3.0.0; then
    echo "setup: could not install the R package testthat (>= 3.0.0)" >&2
    exit 1
  fi
fi

# curl: how quax_read() reaches web services. Debian's build when we may use
# apt; otherwise from CRAN, which compiles against the system's libcurl and
# so needs its headers.
if ! r_has curl; then
  if [ "${can_apt}" = yes ]; then
    apt_install r-cran-curl || true
  fi
  if ! r_has curl; then
    if ! command -v curl-config >/dev/null 2>&1 && \
       ! { command -v pkg-config >/dev/null 2>&1 && pkg-config --exists libcurl; }; then
      if [ "${can_apt}" = yes ]; then
        apt_install libcurl4-openssl-dev || true
      fi
    fi
    cran_install curl
  fi
  if ! r_has curl; then
    cat >&2 <<'MSG'
setup: could not install the R package curl. It needs the libcurl headers:
  Debian/Ubuntu:    apt-get install libcurl4-openssl-dev
  Fedora/RHEL:      dnf install libcurl-devel
  macOS:            they come with the system
then run the set-up again.
MSG
    exit 1
  fi
fi

# cli: the progress lines of downloads. Debian's build when we may use apt,
# else CRAN (it needs only a C compiler).
if ! r_has cli; then
  if [ "${can_apt}" = yes ]; then
    apt_install r-cran-cli || true
  fi
  if ! r_has cli; then
    cran_install cli
  fi
  if ! r_has cli; then
    echo "setup: could not install the R package cli" >&2
    exit 1
  fi
fi

# data.table: fread() reads SDMX-CSV for quax_data(). Debian's build when
# we may use apt, else CRAN (it needs only a C compiler).
if ! r_has data.table; then
  if [ "${can_apt}" = yes ]; then
    apt_install r-cran-data.table || true
  fi
  if ! r_has data.table; then
    cran_install data.table
  fi
  if ! r_has data.table; then
    echo "setup: could not install the R package data.table" >&2
    exit 1
  fi
fi

# try_r_package PKG WHAT: best effort, tried once per library (remove
# ${LIB}/.PKG-tried to retry); WHAT says which tests are skipped without it.
try_r_package() {
  if [ -e "${LIB}/.$1-tried" ] || r_has "$1"; then return 0; fi
  if [ "${can_apt}" = yes ]; then
    apt_install "r-cran-$1" || true
  fi
  if ! r_has "$1"; then
    cran_install "$1" || true
  fi
  if r_has "$1"; then
    echo "setup: R package $1 installed"
  else
    echo "setup: R package $1 is not available; $2 will be skipped"
  fi
  touch "${LIB}/.$1-tried"
}
try_r_package xml2 "the tests that use it"
# webfakes: the local web server of the HTTP tests.
try_r_package webfakes "the HTTP tests"
# rsdmx, readsdmx and jsonlite, for make bench only: never tried for the tests.
if [ "${BENCH}" = yes ]; then
  try_r_package rsdmx "the benchmarks against it"
  try_r_package readsdmx "the benchmarks against it"
  try_r_package jsonlite "the benchmarks against it"
fi
exit 0
