#!/bin/sh
# Makes sure this machine has what building and testing QUAXdata needs:
# a C++ compiler for R, libxml2 with its headers, and the R package testthat.
# Also tries, without ever failing, to get the R package xml2, which some
# tests use when it is there. Quick when everything is present.
#
# With --bench, also the R package rsdmx, a peer reader that the benchmarks
# compare against (never needed by the tests).
#
# Usage: tools/setup.sh LIBDIR [--bench]   (LIBDIR: the repo-local R library)

LIB="${1:-.lib}"
BENCH="${2:-}"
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
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null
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

# xml2: best effort, tried once per library (remove ${LIB}/.xml2-tried to retry).
if [ ! -e "${LIB}/.xml2-tried" ] && ! r_has xml2; then
  if [ "${can_apt}" = yes ]; then
    apt_install r-cran-xml2 || true
  fi
  if ! r_has xml2; then
    cran_install xml2 || true
  fi
  if r_has xml2; then
    echo "setup: R package xml2 installed"
  else
    echo "setup: R package xml2 is not available; the tests that use it will be skipped"
  fi
  touch "${LIB}/.xml2-tried"
fi

# rsdmx, for make bench only.
if [ "${BENCH}" = --bench ] && ! r_has rsdmx; then
  if [ "${can_apt}" = yes ]; then
    apt_install r-cran-rsdmx || true
  fi
  if ! r_has rsdmx; then
    cran_install rsdmx || true
  fi
  if r_has rsdmx; then
    echo "setup: R package rsdmx installed"
  else
    echo "setup: R package rsdmx is not available; the benchmarks against it will be skipped"
  fi
fi
exit 0
