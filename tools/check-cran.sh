#!/bin/sh
# R CMD check --as-cran on a freshly built QUAXdata tarball, in a temporary
# folder. Passes only when the check gives no ERROR, no WARNING and no NOTE
# other than CRAN's "New submission" one.
#
# Installs, through apt when run as root, the tools a complete check needs:
# pandoc (README.md, NEWS.md), checkbashisms (configure, cleanup), qpdf, tidy
# (HTML manual) and a TeX set for the PDF manual (pdflatex with the Times and
# Inconsolata fonts R's manual uses). Elsewhere it names what is missing.
#
# Settings for a machine that reaches package registries only:
# - the system clock is not verified (that needs a web time service);
# - CRAN is the only repository (the check looks package dependencies up
#   there); the site's or user's repository settings do not apply;
# - URLs and DOIs in the package are not checked (they need the web);
# - the remote part of the CRAN incoming checks (is the package on CRAN or in
#   its archive: the "New submission" NOTE) needs CRAN's own metadata
#   (src/contrib/PACKAGES.in, src/contrib/Meta/archive.rds). Where the mirror
#   does not serve them, as a package-only proxy does not, that part is
#   skipped and the check must then give no NOTE at all. (That part also
#   reads R's standard Bioconductor repositories: REMOTE=yes needs them too.)
#
# Usage: tools/check-cran.sh   (from make check-cran, after make setup)
#   R            the R to use (default: R)
#   CRAN_MIRROR  the CRAN mirror (default: https://cloud.r-project.org)
#   REMOTE       yes: do the remote incoming checks, no: skip them,
#                auto (default): do them when the mirror serves their metadata
#   KEEP=yes     keep the temporary folder even when the check passes

root=$(cd "$(dirname "$0")/.." && pwd) || exit 1
R="${R:-R}"
PKG=QUAXdata
CRAN_MIRROR="${CRAN_MIRROR:-https://cloud.r-project.org}"
# The repo-local library that tools/setup.sh fills (testthat, xml2, ...).
if [ -d "${root}/.lib" ]; then
  case ":${R_LIBS:-}:" in
    *":${root}/.lib:"*) ;;
    *) R_LIBS="${root}/.lib${R_LIBS:+:${R_LIBS}}"; export R_LIBS ;;
  esac
fi

# --- tools ---------------------------------------------------------------
# missing: the Debian packages that provide what is not here.
missing=""
need() { missing="${missing} $1"; }
command -v pandoc >/dev/null 2>&1        || need pandoc
command -v checkbashisms >/dev/null 2>&1 || need devscripts
command -v qpdf >/dev/null 2>&1          || need qpdf
command -v tidy >/dev/null 2>&1          || need tidy
if command -v pdflatex >/dev/null 2>&1 && command -v kpsewhich >/dev/null 2>&1; then
  [ -n "`kpsewhich ptmr8t.tfm`" ]  || need texlive-fonts-recommended   # Times
  [ -n "`kpsewhich xkeyval.sty`" ] || need texlive-latex-recommended   # for zi4
  [ -n "`kpsewhich zi4.sty`" ]     || need texlive-fonts-extra         # Inconsolata
else
  need "texlive-latex-base texlive-latex-recommended texlive-fonts-recommended texlive-fonts-extra"
fi

if [ -n "${missing}" ]; then
  if [ "`id -u`" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "check-cran: apt-get install${missing}"
    start=`date +%s`
    aptlog=`mktemp`
    if ! { apt-get update -qq &&
           DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ${missing}
         } >"${aptlog}" 2>&1; then
      cat "${aptlog}"; rm -f "${aptlog}"
      echo "check-cran: installing${missing} failed" >&2; exit 1
    fi
    rm -f "${aptlog}"
    echo "check-cran: tools installed in $((`date +%s` - start)) s"
  else
    echo "check-cran: missing tools; on Debian/Ubuntu install them with:" >&2
    echo "  apt-get install --no-install-recommends${missing}" >&2
    exit 1
  fi
fi

# --- remote CRAN incoming checks ------------------------------------------
REMOTE="${REMOTE:-auto}"
if [ "${REMOTE}" = auto ]; then
  if CRAN_MIRROR="${CRAN_MIRROR}" "${R}" --vanilla --no-echo -e '
      ok <- function(p) identical(tryCatch(attr(curlGetHeaders(
        paste0(Sys.getenv("CRAN_MIRROR"), "/src/contrib/", p)), "status"),
        error = function(e) 0L), 200L)
      quit(status = if (ok("PACKAGES.in") && ok("Meta/archive.rds")) 0 else 1)
    ' >/dev/null 2>&1; then
    REMOTE=yes
  else
    REMOTE=no
    echo "check-cran: ${CRAN_MIRROR} does not serve CRAN's metadata: remote incoming checks skipped (no \"New submission\" NOTE)"
  fi
fi
case "${REMOTE}" in
  yes) remote=TRUE ;;
  no) remote=FALSE ;;
  *) echo "check-cran: REMOTE must be yes, no or auto" >&2; exit 2 ;;
esac

# --- build and check -----------------------------------------------------
tmp=`mktemp -d` || exit 1
start=`date +%s`
cat >"${tmp}/check.Rprofile" <<EOF
options(repos = c(CRAN = "${CRAN_MIRROR}"))
EOF

cd "${tmp}" || exit 1
echo "check-cran: R CMD build"
if ! "${R}" CMD build "${root}" >build.log 2>&1; then
  cat build.log
  echo "check-cran: R CMD build failed; its files are kept in ${tmp}" >&2
  exit 1
fi
echo "check-cran: R CMD check --as-cran `ls ${PKG}_*.tar.gz`"
R_PROFILE_USER="${tmp}/check.Rprofile" \
_R_CHECK_SYSTEM_CLOCK_=FALSE \
_R_CHECK_CRAN_INCOMING_REMOTE_=${remote} \
_R_CHECK_CRAN_INCOMING_SKIP_URL_CHECKS_=TRUE \
_R_CHECK_CRAN_INCOMING_SKIP_DOI_CHECKS_=TRUE \
  "${R}" CMD check --as-cran ${PKG}_*.tar.gz >check.log 2>&1
status=$?
log="${tmp}/${PKG}.Rcheck/00check.log"

fail() {
  echo "check-cran: FAILED: $1" >&2
  echo "check-cran: the check's files are kept in ${tmp}" >&2
  exit 1
}
[ -f "${log}" ] || { cat check.log; fail "R CMD check wrote no log"; }

# Every check that did not end in OK, with what it printed.
awk '
  /^\* / { show = ($0 ~ /\.\.\. *(NOTE|WARNING|ERROR)$/) || ($0 ~ /Note_to_CRAN_maintainers/) }
  /^Status:/ { show = 0 }
  show' "${log}"
summary=`grep '^Status:' "${log}"`
echo "${summary:-no Status line}"
echo "check-cran: $((`date +%s` - start)) s"

[ ${status} -eq 0 ] || fail "R CMD check exited with status ${status}"
if [ "${remote}" = FALSE ]; then
  [ "${summary}" = "Status: OK" ] || fail "expected no NOTE, WARNING or ERROR"
else
  [ "${summary}" = "Status: 1 NOTE" ] ||
    fail "expected exactly one NOTE, the new-submission one"
  # That NOTE must be the incoming one and hold nothing else than the
  # maintainer and "New submission".
  incoming=`awk '
    /^\* checking CRAN incoming feasibility/ { on = 1; print; next }
    /^\* / { on = 0 }
    on' "${log}"`
  echo "${incoming}" | head -n 1 | grep -q 'NOTE$' ||
    fail "the NOTE is not the CRAN incoming one"
  echo "${incoming}" | grep -qx 'New submission' ||
    fail "the CRAN incoming NOTE does not say \"New submission\""
  others=`echo "${incoming}" | sed 1d | grep -v -e '^Maintainer: ' -e '^New submission$' -e '^ *$'`
  [ -z "${others}" ] || fail "the CRAN incoming NOTE says more than \"New submission\""
fi

echo "check-cran: passed"
cd "${root}" || exit 1
if [ "${KEEP:-no}" = yes ]; then
  echo "check-cran: files kept in ${tmp}"
else
  rm -rf "${tmp}"
fi
exit 0
