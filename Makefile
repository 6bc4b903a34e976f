# Build, test and check QUAXdata against a repo-local R library (.lib).
#   make demo     install the package and run tools/demo.R (default)
#   make test     install the package and run the tests; the last line of
#                 output is "N passed, M failed"
#   make install  install the package into .lib
#   make install-user  install the package into your own R library, for
#                 library(QUAXdata) in any R session
#   make catalogue FILE=path [LANG=de] [OUT=file.csv]
#                 the dataflow catalogue of a message as UTF-8 CSV
#   make check    R CMD build + R CMD check --no-manual in a temporary folder
#   make check-cran  R CMD check --as-cran as CRAN would, installing the
#                 tools it needs (pandoc, checkbashisms, qpdf, tidy, TeX) via apt
#   make test-libxml2 V=2.12.10   the tests against that libxml2 release,
#                 built from ../shared/libxml2 into a cache folder
#   make test-libxml2-all   the same for every release in LIBXML2_RELEASES
#   make valgrind | sanitize | gctorture   the test suite under memcheck, under
#                 ASan+UBSan, and the core routines under gctorture(TRUE)
#   make fuzz N=100000   mutation fuzzing on the sanitizer build
#   make corpus   read and catalogue every message of ../shared/sdmx-corpus,
#                 tabulate every data structure (per SDMX version), and read
#                 every message of ../shared/sdmx-data-corpus with quax_data()
#   make bench [B=family]   the benchmarks, all families or the ones named
#                 (bench/README.md has the figures)
#   make clean    remove build products and .lib

R       ?= R
RSCRIPT ?= Rscript
LIB     := $(CURDIR)/.lib
PKG     := QUAXdata

export R_LIBS := $(LIB)$(if $(R_LIBS),:$(R_LIBS))

LIBXML2_RELEASES := 2.12.10 2.13.9 2.15.4

.PHONY: demo setup install install-user test test-libxml2 test-libxml2-all catalogue check check-cran bench valgrind sanitize gctorture fuzz corpus clean

demo: install
	@$(RSCRIPT) tools/demo.R

# Progress goes to standard error, so that targets whose output is data
# (make catalogue > out.csv) write only that data to standard output.
setup:
	@sh tools/setup.sh "$(LIB)" >&2

install: setup
	@rm -rf "$(LIB)"/00LOCK-*
	@if $(R) CMD INSTALL --no-multiarch --library="$(LIB)" . >"$(LIB)/install.log" 2>&1; then \
	  grep -E 'warning:|error:' "$(LIB)/install.log" >&2 || true; \
	  echo "$(PKG) installed into .lib" >&2; \
	else \
	  cat "$(LIB)/install.log" >&2; echo "make: installing $(PKG) failed" >&2; exit 1; \
	fi

# Into the user's personal R library (R_LIBS_USER, created when missing, as
# install.packages() offers to), else the first library of a plain session.
install-user: setup
	@lib=$$(R_LIBS= $(RSCRIPT) -e 'user <- path.expand(Sys.getenv("R_LIBS_USER")); \
	  if (nzchar(user) && !dir.exists(user)) dir.create(user, recursive = TRUE); \
	  cat(if (nzchar(user) && dir.exists(user)) user else .libPaths()[1])'); \
	if $(R) CMD INSTALL --no-multiarch --library="$$lib" . >"$(LIB)/install-user.log" 2>&1; then \
	  echo "$(PKG) installed into $$lib: library(QUAXdata) now works in your R sessions"; \
	else \
	  cat "$(LIB)/install-user.log"; echo "make: installing $(PKG) into $$lib failed" >&2; exit 1; \
	fi

test: install
	@$(RSCRIPT) tools/run-tests.R

# V: a release in ../shared/libxml2 (e.g. 2.12.10). Builds it once into
# $${XDG_CACHE_HOME:-$$HOME/.cache}/QUAXdata, installs the package against it
# into a private library and runs the whole suite there.
test-libxml2:
	@sh tools/setup.sh "$(LIB)" --libxml2-build >&2
	@R="$(R)" RSCRIPT="$(RSCRIPT)" sh tools/test-libxml2.sh "$(V)"

test-libxml2-all:
	@for v in $(LIBXML2_RELEASES); do \
	  $(MAKE) --no-print-directory test-libxml2 V=$$v || exit 1; \
	done

# The installed package is remade only when a source is newer than it, so
# that `make catalogue` on one file after another does not reinstall each
# time. (R CMD INSTALL writes Meta/package.rds last.)
INSTALLED   := $(LIB)/$(PKG)/Meta/package.rds
PKG_SOURCES := DESCRIPTION NAMESPACE configure src/Makevars.in src/exports.map \
  $(wildcard R/*.R man/*.Rd src/*.h src/*.cpp src/*/*.h src/*/*.c src/*/*.cpp inst/*.tsv inst/extdata/*)

$(INSTALLED): $(PKG_SOURCES)
	@$(MAKE) --no-print-directory install

# LANG given on make's command line names the catalogue's language; it would
# otherwise also reach R as the locale, so the script gets it under another
# name and runs in a UTF-8 locale.
catalogue: $(INSTALLED)
	@FILE='$(FILE)' OUT='$(OUT)' \
	LANG_WANTED='$(if $(filter command line,$(origin LANG)),$(LANG),en)' \
	$(if $(filter command line,$(origin LANG)),LANG=C.UTF-8) \
	$(RSCRIPT) tools/catalogue.R

check: setup
	@tmp=$$(mktemp -d); \
	cd "$$tmp" && \
	$(R) CMD build --no-build-vignettes "$(CURDIR)" && \
	_R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --no-manual $(PKG)_*.tar.gz; \
	status=$$?; \
	log="$$tmp/$(PKG).Rcheck/00check.log"; \
	if [ $$status -ne 0 ] || [ ! -f "$$log" ] || grep -Eq '^Status:.*(ERROR|WARNING)' "$$log"; then \
	  echo "make: check failed; its files are kept in $$tmp" >&2; exit 1; \
	fi; \
	rm -rf "$$tmp"

# Native-code checks. valgrind and sanitize build a private copy of the
# package, never in the work tree. Example: make fuzz N=100000
N ?= 10000

valgrind: setup
	@R="$(R)" sh tools/valgrind.sh

sanitize: setup
	@R="$(R)" RSCRIPT="$(RSCRIPT)" sh tools/sanitize.sh

gctorture: install
	@$(RSCRIPT) tools/gctorture.R

fuzz: setup
	@R="$(R)" RSCRIPT="$(RSCRIPT)" sh tools/sanitize.sh tools/fuzz.R --n $(N)

corpus: install
	@$(RSCRIPT) tools/corpus.R
	@$(RSCRIPT) tools/corpus-structures.R
	@$(RSCRIPT) tools/corpus-data.R

# Benchmarks against libxml2's parse (through xml2), an xml2 script and the
# peer package rsdmx; the set-up installs xml2 and rsdmx. B names the families
# to run (default all; see bench/run.R), e.g. make bench B=structure;
# QUAX_BENCH_QUICK=1 makes every family a smoke run of tiny sizes. Figures go
# to bench/out/<family>.md, gathered in bench/out/results.md.
B ?=
bench: install
	@sh tools/setup.sh "$(LIB)" --bench
	@$(RSCRIPT) bench/run.R $(B)

check-cran: setup
	@R="$(R)" sh tools/check-cran.sh

clean:
	@sh ./cleanup
	@rm -rf "$(LIB)" $(PKG).Rcheck $(PKG)_*.tar.gz .ci/*.log
